// SPDX-License-Identifier: MIT
#pragma once
// Descriptor ownership and deadline-bound writes shared by the channels.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/deadline.h"

namespace kt7150 {

// Owns one open file descriptor; the destructor closes it.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { Close(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;

  // Never creates or truncates; O_NOCTTY and O_CLOEXEC are always added.
  static OwnedFd Open(const std::string& path, int flags, std::error_code& ec);

  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  // Not retried on EINTR: the descriptor is gone either way.
  std::error_code Close() noexcept;

 private:
  int fd_ = -1;
};

// errno as an error code, read right after the call that failed.
std::error_code LastError();

// Writes every byte. Fails with std::errc::timed_out once no byte has moved for
// `stall`, so a device that takes nothing cannot block for ever.
std::error_code WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds stall);

// True once the other end has hung up (a pseudo-terminal's master closed, a
// modem line dropped): nothing written from now on can arrive.
bool HungUp(int fd);

// The bytes still waiting in a terminal's output queue (TIOCOUTQ).
std::error_code OutputQueueLength(int fd, int& queued);
using OutputQueueReader = std::function<std::error_code(int fd, int& queued)>;

// Waits until the terminal's output queue is empty, with the same stall rule:
// a queue that shrinks, however slowly, is progress.
std::error_code DrainOutput(int fd, std::chrono::milliseconds stall,
                            const OutputQueueReader& outputQueue = OutputQueueLength);

// Every program calls this first: a reader that goes away (a FIFO, a pipe)
// then fails the write with EPIPE, reported like any device failure, instead
// of ending the program.
void IgnoreBrokenPipe();

}  // namespace kt7150
