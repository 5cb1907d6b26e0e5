#pragma once
// Descriptor ownership and deadline-bound writes shared by the channels.

#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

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

// Writes every byte. Fails with std::errc::timed_out once no byte has moved for
// `stall`, so a device that takes nothing cannot block for ever.
std::error_code WriteAll(int fd, std::string_view bytes, std::chrono::milliseconds stall);

// Waits until the terminal's output queue is empty, with the same stall rule.
std::error_code DrainOutput(int fd, std::chrono::milliseconds stall);

}  // namespace kt7150
