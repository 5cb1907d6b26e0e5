// SPDX-License-Identifier: MIT
#include "tests/support/pseudo_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace kt7150::test {
namespace {

void Check(int result, const char* what) {
  // Only a negative result throws, carrying errno and the call's name; zero and positive results
  // pass.
  if (result < 0) throw std::system_error(errno, std::generic_category(), what);
}

}  // namespace

Pty::Pty(bool raw) {
  int master = -1, slave = -1;
  char name[256];
  // openpty writes the slave's path into `name`, which becomes Path() for the program to open.
  Check(::openpty(&master, &slave, name, nullptr, nullptr), "openpty");
  master_ = OwnedFd(master);
  slave_ = OwnedFd(slave);
  path_ = name;
  if (raw) {
    // Raw mode is set through our slave descriptor; the settings belong to the line, so the
    // program's later open sees them too.
    termios t = SlaveSettings();
    ::cfmakeraw(&t);
    Check(::tcsetattr(slave_.Fd(), TCSANOW, &t), "tcsetattr");
  }
  // Non-blocking, so that a read after poll can never hang the reader thread.
  Check(::fcntl(master_.Fd(), F_SETFL, ::fcntl(master_.Fd(), F_GETFL) | O_NONBLOCK), "fcntl");
}

// The reader is joined before the members it uses are destroyed; a thread still joinable when
// destroyed would end the process.
Pty::~Pty() { StopReading(); }

void Pty::StopReading() {
  // The reader sees stop_ within one 20 ms poll.
  stop_ = true;
  if (reader_.joinable()) reader_.join();
}

void Pty::HangUp() {
  // The reader stops before the master is closed, so it never polls a closed descriptor.
  StopReading();
  master_.Close();
}

termios Pty::SlaveSettings() const {
  termios t{};
  Check(::tcgetattr(slave_.Fd(), &t), "tcgetattr");
  return t;
}

void Pty::StartReading(size_t chunk, std::chrono::milliseconds pause) {
  reader_ = std::thread([this, chunk, pause] { Read(chunk, pause, true); });
}

void Pty::StartDiscarding() {
  reader_ = std::thread([this] { Read(65536, std::chrono::milliseconds(0), false); });
}

void Pty::Read(size_t chunk, std::chrono::milliseconds pause, bool keep) {
  std::string buffer(chunk, '\0');
  while (!stop_) {
    pollfd p{master_.Fd(), POLLIN, 0};
    // The 20 ms poll bounds how long stop_ goes unseen; a timeout or an interrupted poll just
    // loops.
    if (::poll(&p, 1, 20) <= 0) continue;
    ssize_t n = ::read(master_.Fd(), buffer.data(), buffer.size());
    // With the master non-blocking, a read that finds nothing returns -1 and is skipped.
    if (n <= 0) continue;
    if (keep) {
      std::lock_guard lock(mutex_);
      received_.append(buffer.data(), static_cast<size_t>(n));
    }
    // The pause follows every chunk: chunk 16 with a 10 ms pause lets through at most about 1600
    // bytes a second.
    std::this_thread::sleep_for(pause);
  }
}

std::string Pty::Received(size_t count, std::chrono::milliseconds limit) {
  // Asking before any reader was started starts one with the defaults, keeping what arrives.
  if (!reader_.joinable()) StartReading();
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (received_.size() >= count) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex_);
  // Everything so far is returned, which may be more than `count`, or less once `limit` ran out;
  // ReceivedSoon's SIZE_MAX is never reached, so it always waits the full 300 ms.
  return received_;
}

void Pty::Answer(std::string_view bytes) {
  // The line discipline takes bytes in order: once the marker can be read on
  // our side, everything before it has been acted on.
  const std::string sent = std::string(bytes) + '~';
  if (::write(master_.Fd(), sent.data(), sent.size()) != static_cast<ssize_t>(sent.size()))
    throw std::system_error(errno, std::generic_category(), "write " + path_);
  char c = 0;
  // Reading on our slave descriptor consumes every byte that reaches the input queue up to the
  // marker, so the program does not read them afterwards.
  while (c != '~') {
    pollfd p{slave_.Fd(), POLLIN, 0};
    // Five seconds with nothing readable on the slave side throws.
    if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("the line never took in the answer");
    if (::read(slave_.Fd(), &c, 1) < 0 && errno != EAGAIN && errno != EINTR)
      throw std::system_error(errno, std::generic_category(), "read " + path_);
  }
}

}  // namespace kt7150::test
