// SPDX-License-Identifier: MIT
#include "virtual_printer/stop_signals.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace virtual_printer {
namespace {

// This is file-level because the handler receives only the signal number. It stays -1 while no
// StopSignals exists, which lets the constructor allow only one at a time.
int writeFd = -1;

void OnSignal(int) {
  // The write may change errno, and restoring it keeps the interrupted code's errno intact.
  const int saved = errno;
  const char byte = 1;
  // Full means a stop is already waiting to be seen.
  [[maybe_unused]] ssize_t n = ::write(writeFd, &byte, 1);
  errno = saved;
}

}  // namespace

StopSignals::StopSignals() {
  if (writeFd >= 0) throw std::logic_error("the stop signals are already watched");
  int pair[2];
  // The socket is non-blocking so that the handler never blocks on a full buffer.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) < 0)
    throw std::system_error(kt7150::LastError(), "cannot watch for signals");
  read_ = kt7150::OwnedFd(pair[0]);
  write_ = kt7150::OwnedFd(pair[1]);
  writeFd = write_.Fd();
  struct sigaction action {};
  action.sa_handler = OnSignal;
  // SA_RESTART resumes interrupted system calls instead of failing them with EINTR.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // The previous actions are kept so that the destructor can restore them.
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

StopSignals::~StopSignals() {
  for (size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  writeFd = -1;
}

}  // namespace virtual_printer
