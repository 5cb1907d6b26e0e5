// SPDX-License-Identifier: MIT
#include "tests/support/private_session.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace kt7150::test {
namespace {

// Waits until `ready` holds; false once `program` has ended or the bound,
// only against a hang, has passed.
bool Await(ChildProcess& program, const std::function<bool()>& ready) {
  // The 30-second bound only ends a wait for a program that hangs; a healthy start is seen within
  // a few 20 ms polls.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    // A zero wait only asks whether the program has ended, so one that exits at once, say on a bad
    // option, fails the wait now instead of after 30 seconds. `ready` is checked first, so a
    // program that got ready and then ended still counts as started.
    if (program.WaitFor(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The first line a program wrote into `file`, once it is whole.
std::string FirstLine(const std::filesystem::path& file) {
  // Only text up to a newline counts: a file holding "1" with no newline yet gives "", so a number
  // still being written is never taken half-way.
  const std::string text = ReadFile(file);
  const size_t end = text.find('\n');
  return end == std::string::npos ? "" : text.substr(0, end);
}

// SIGTERM and then Wait, so the child is reaped before the optional is emptied; a program never
// started is left alone.
void Stop(std::optional<ChildProcess>& program) {
  if (!program) return;
  program->Signal(SIGTERM);
  program->Wait();
  program.reset();
}

}  // namespace

// The daemon goes first, then the bus and the display it was started against.
PrivateSession::~PrivateSession() {
  Stop(daemon_);
  Stop(bus_);
  Stop(xvfb_);
}

bool PrivateSession::Installed(const std::vector<std::string>& tools) {
  for (const std::string& tool : tools) {
    // The first tool `command -v` cannot find ends the check, with that tool named in problem_.
    if (std::system(("command -v " + tool + " >/dev/null").c_str()) != 0) {
      problem_ = tool + " is not installed (tools/install-deps --tests installs it)";
      return false;
    }
  }
  return true;
}

bool PrivateSession::StartDisplay() {
  const std::string displayFile = dir_ / "display";
  // With -displayfd 1, Xvfb picks a free display and writes its number on standard output, which
  // goes into displayFile; for example "1\n" makes display_ ":1".
  xvfb_.emplace(
      std::vector<std::string>{"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"},
      ChildOptions{.outFile = displayFile, .errFile = dir_ / "xvfb.log"});
  if (!Await(*xvfb_, [&] { return !FirstLine(displayFile).empty(); })) {
    problem_ = "Xvfb did not start: " + ReadFile(dir_ / "xvfb.log");
    return false;
  }
  display_ = ":" + FirstLine(displayFile);
  return true;
}

bool PrivateSession::StartBus() {
  // A session bus that starts no service of the system's (the frameworks
  // install theirs), listening in the folder.
  dir_.Write("bus.conf",
             "<busconfig>\n  <type>session</type>\n  <listen>unix:dir=" + dir_.Path() + R"(</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)");
  // --print-address=1 makes dbus-daemon write its address on standard output, into busFile; that
  // first line is the whole address.
  const std::string busFile = dir_ / "bus";
  bus_.emplace(std::vector<std::string>{"dbus-daemon", "--config-file=" + (dir_ / "bus.conf").string(),
                                        "--nofork", "--print-address=1"},
               ChildOptions{.outFile = busFile, .errFile = dir_ / "dbus.log"});
  if (!Await(*bus_, [&] { return !FirstLine(busFile).empty(); })) {
    problem_ = "dbus-daemon did not start: " + ReadFile(dir_ / "dbus.log");
    return false;
  }
  busAddress_ = FirstLine(busFile);
  return true;
}

bool PrivateSession::StartDaemon(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& environment,
                                 const std::string& log, const std::function<bool()>& ready) {
  // Standard output and errors share one log, so the problem text holds everything the daemon
  // said.
  daemon_.emplace(args,
                  ChildOptions{.outFile = dir_ / log, .errFile = dir_ / log, .environment = environment});
  if (!Await(*daemon_, ready)) {
    problem_ = args[0] + " did not start: " + ReadFile(dir_ / log);
    // The failed daemon is stopped, so DaemonRunning() turns false; the display and bus stay up
    // until the destructor.
    Stop(daemon_);
    return false;
  }
  return true;
}

}  // namespace kt7150::test
