// SPDX-License-Identifier: MIT
#include "core/device_io.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "core/system_calls.h"

namespace kt7150 {
// errno must be read before any other call can overwrite it.
std::error_code LastError() { return {errno, std::generic_category()}; }

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  if (this != &other) {
    Close();
    // The other object is left holding -1, so its destructor closes nothing; the self-move guard
    // above keeps this object's own descriptor from being closed and lost.
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

OwnedFd OwnedFd::Open(const std::string& path, int flags, std::error_code& ec) {
  int fd;
  do {
    fd = System().open(path.c_str(), flags | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  ec = fd < 0 ? LastError() : std::error_code();
  return OwnedFd(fd);
}

std::error_code OwnedFd::Close() noexcept {
  if (fd_ < 0) return {};
  // The member is set to -1 before close runs, so a failed close can never lead to a second close
  // of a number the system may have reused. EINTR counts as closed.
  int rc = System().close(std::exchange(fd_, -1));
  return rc < 0 && errno != EINTR ? LastError() : std::error_code();
}

std::error_code WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds stall) {
  // Started when the device first holds bytes back: most writes take all at
  // once and need no clock.
  std::optional<Deadline> deadline;
  while (!bytes.empty()) {
    ssize_t n = System().write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      if (deadline) deadline->Progress();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // A zero return or EAGAIN means the device holds bytes back, and only then does the stall
    // clock start; any other errno fails at once.
    if (n < 0 && errno != EAGAIN) return LastError();
    if (!deadline) deadline.emplace(stall);
    if (deadline->Expired()) return std::make_error_code(std::errc::timed_out);
    pollfd p{fd, POLLOUT, 0};
    // The poll's result is not examined: on readiness, timeout or EINTR, the loop tries the write
    // again and lets it decide.
    if (System().poll(&p, 1, deadline->NextWait()) < 0 && errno != EINTR) return LastError();
  }
  return {};
}

bool HungUp(int fd) {
  pollfd p{fd, POLLOUT, 0};
  // A zero timeout makes this a check that never waits; it is true only when poll reports the
  // descriptor and sets POLLHUP.
  return System().poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

std::error_code OutputQueueLength(int fd, int& queued) {
  return System().ioctl(fd, TIOCOUTQ, &queued) < 0 ? LastError() : std::error_code();
}

std::error_code DrainOutput(int fd, std::chrono::milliseconds stall, const OutputQueueReader& outputQueue) {
  if (std::error_code ec = AwaitEmptyQueue(stall, [&](int& queued) { return outputQueue(fd, queued); }))
    return ec;
  // The queue is empty; this only waits for the last character to leave.
  while (System().tcdrain(fd) < 0) {
    // An interrupted tcdrain is retried; any other failure is returned.
    if (errno != EINTR) return LastError();
  }
  return {};
}

void IgnoreBrokenPipe() {
  struct sigaction ignore {};
  // Every delivery of SIGPIPE is then ignored, so the failed write returns EPIPE instead.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace kt7150
