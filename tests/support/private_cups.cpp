// SPDX-License-Identifier: MIT
#include "tests/support/private_cups.h"

#include <cups/cups.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace kt7150::test {
namespace {

// Port and address go into network byte order.
sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Binds port 0 so the system picks a port, then releases that port before returning it.
uint16_t FreePort() {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  ::close(s);
  return ntohs(address.sin_port);
}

// True only when a connection to the port succeeds, that is, when something is listening there.
bool Answers(uint16_t port) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port);
  bool connected = ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(s);
  return connected;
}

}  // namespace

Ran CupsTool(const std::string& tool, std::vector<std::string> args) {
  // The shell adds /usr/sbin to PATH, and "sh" fills $0, so "$@" is the tool and its arguments:
  // CupsTool("lpadmin", {"-p", "q"}) ends in exec lpadmin -p q.
  args.insert(args.begin(), {"/bin/sh", "-c", "PATH=\"$PATH:/usr/sbin\" exec \"$@\"", "sh", tool});
  return Run(std::move(args));
}

PrivateCups::PrivateCups(const std::string& driver) {
  // Without cupsd the server is never started and the reason is left in problem_.
  if (std::system("PATH=\"$PATH:/usr/sbin\" command -v cupsd >/dev/null") != 0) {
    problem_ = "cupsd is not installed (tools/install-deps --tests installs it)";
    return;
  }
  // The check matters only as root, when the backends run as lp; a non-empty answer is given as
  // the reason.
  if (const std::string closed = ClosedToOthers(dir_.Path()); ::geteuid() == 0 && !closed.empty()) {
    problem_ = "the backends, run as lp, cannot get to the spool: " + closed;
    return;
  }
  port_ = FreePort();
  const std::string log = dir_ / "cupsd.out";
  std::vector<std::string> args{PRIVATE_CUPSD, dir_.Path(), std::to_string(port_)};
  if (!driver.empty()) args.push_back(driver);
  // Output and errors share one log, so the failure message below can quote it.
  cupsd_.emplace(args, ChildOptions{.outFile = log, .errFile = log});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!Answers(port_)) {
    // Gives up when WaitFor(0) is true or after ten seconds, with the log as the problem.
    if (cupsd_->WaitFor(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline) {
      problem_ = "cupsd did not start: " + ReadFile(log);
      // Resetting makes Running() false and leaves the destructor nothing to stop.
      cupsd_.reset();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

PrivateCups::~PrivateCups() {
  if (!cupsd_) return;
  // Members such as dir_ are destroyed only after this body returns, so cupsd is stopped and
  // waited for before its folder goes.
  cupsd_->Signal(SIGTERM);
  cupsd_->Wait();
}

void PrivateCups::AddQueue(const std::string& name, uint16_t printerPort, const std::string& model) {
  const Ran ran = CupsTool("lpadmin", {"-h", "127.0.0.1:" + std::to_string(port_), "-p", name, "-E", "-v",
                                       "socket://127.0.0.1:" + std::to_string(printerPort), "-m", model});
  if (ran.status != 0)
    throw std::runtime_error("lpadmin could not add the queue " + name + " of " + model + ": " + ran.err);
}

std::vector<std::string> PrivateCups::JobStates(const std::string& queue) const {
  std::vector<std::string> states;
  http_t* http =
      httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
  // An unreachable server gives an empty list.
  if (!http) return states;
  cups_job_t* jobs = nullptr;
  int count = cupsGetJobs2(http, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
  std::vector<std::pair<int, ipp_jstate_t>> byId;
  for (int i = 0; i < count; ++i) byId.emplace_back(jobs[i].id, jobs[i].state);
  cupsFreeJobs(count, jobs);
  // Pairs sort by job id first, and CUPS numbers jobs in order of submission, so the oldest comes
  // first.
  std::sort(byId.begin(), byId.end());
  // ippEnumString turns each state into its keyword, such as "completed".
  for (auto [id, state] : byId) states.push_back(ippEnumString("job-state", state));
  httpClose(http);
  return states;
}

}  // namespace kt7150::test
