// SPDX-License-Identifier: MIT
#include "virtual_printer/pty_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "virtual_printer/line_check.h"

namespace virtual_printer {

PtyPort::PtyPort(std::string name, bool serial, int baud, const kt7150::LineSettings& line, size_t buffer,
                 const kt7150::CodePage& codePage, Drawer& pictures, Done done)
    : StreamPort(std::move(name), baud, codePage, pictures, std::move(done)),
      serial_(serial),
      line_(line),
      capacity_(serial ? buffer : 0) {
  int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (master < 0) throw std::system_error(kt7150::LastError(), "cannot open a pseudo-terminal for " + Name());
  master_ = kt7150::OwnedFd(master);
  if (::grantpt(master) < 0 || ::unlockpt(master) < 0)
    throw std::system_error(kt7150::LastError(), "cannot unlock the pseudo-terminal for " + Name());
  path_ = ::ptsname(master);
  std::error_code ec;
  slave_ = kt7150::OwnedFd::Open(path_, O_RDWR, ec);
  if (ec) throw std::system_error(ec, "cannot open " + path_);
  // A new pty turns LF into CR LF; a printer port passes bytes as they are.
  termios t = Line();
  ::cfmakeraw(&t);
  if (::tcsetattr(slave_.Fd(), TCSANOW, &t) < 0)
    throw std::system_error(kt7150::LastError(), "cannot set " + path_ + " raw");
  if (capacity_ == 0) {
    Watch(master_.Fd());
    return;
  }

  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) < 0)
    throw std::system_error(kt7150::LastError(), "cannot make the buffer of " + Name());
  bufferOut_ = kt7150::OwnedFd(ends[0]);
  bufferIn_ = kt7150::OwnedFd(ends[1]);
  intake_ = std::make_unique<QSocketNotifier>(master_.Fd(), QSocketNotifier::Read);
  connect(intake_.get(), &QSocketNotifier::activated, this, Guarded([this] { MoveIntoBuffer(false); }));
  room_.setInterval(5);
  connect(&room_, &QTimer::timeout, this, Guarded([this] {
    if (BufferedBytes() <= capacity_ / 4) HoldBackSender(false);
  }));
  Watch(bufferOut_.Fd());
}

std::string PtyPort::Problem() {
  std::string problem = serial_ ? LineProblem(slave_.Fd(), line_) : "";
  if (lost_ > 0) {
    problem += (problem.empty() ? "" : "; ") + std::to_string(lost_) +
               " bytes lost: the printer's buffer of " + std::to_string(capacity_) +
               " bytes ran over, with no flow control on the line";
    lost_ = 0;
  }
  return problem;
}

void PtyPort::Halt() {
  if (intake_) intake_->setEnabled(false);
  room_.stop();
}

size_t PtyPort::BufferedBytes() const {
  int held = 0;
  if (::ioctl(bufferOut_.Fd(), FIONREAD, &held) < 0)
    throw std::system_error(kt7150::LastError(), "cannot see what the buffer of " + Name() + " holds");
  return static_cast<size_t>(held);
}

termios PtyPort::Line() const {
  termios t{};
  if (::tcgetattr(slave_.Fd(), &t) < 0)
    throw std::system_error(kt7150::LastError(), "cannot read the settings of " + path_);
  return t;
}

size_t PtyPort::MoveIntoBuffer(bool stopping) {
  // A sender whose line has flow control stops when asked: it sends no more
  // than there is room for. Without, it sends on.
  const bool heeded = kt7150::LineOf(Line()).flow != kt7150::FlowControl::None;
  const int pipeSize = ::fcntl(bufferIn_.Fd(), F_GETPIPE_SZ);
  if (pipeSize < 0)
    throw std::system_error(kt7150::LastError(), "cannot see the size of the buffer of " + Name());
  size_t taken = 0;
  char chunk[4096];
  for (;;) {
    const size_t held = BufferedBytes();
    const size_t limit = stopping ? static_cast<size_t>(pipeSize) : capacity_;
    const size_t room = limit > held ? limit - held : 0;
    const size_t want = heeded || stopping ? std::min(room, sizeof chunk) : sizeof chunk;
    if (want == 0) break;
    const ssize_t n = ::read(master_.Fd(), chunk, want);
    if (n <= 0) break;
    const size_t kept = std::min(static_cast<size_t>(n), room);
    if (kept > 0 && ::write(bufferIn_.Fd(), chunk, kept) != static_cast<ssize_t>(kept))
      throw std::system_error(kt7150::LastError(), "cannot fill the buffer of " + Name());
    lost_ += static_cast<size_t>(n) - kept;
    taken += static_cast<size_t>(n);
  }
  if (!stopping && heeded && BufferedBytes() >= capacity_ * 3 / 4) HoldBackSender(true);
  return taken;
}

// XOFF and XON go to the sender's line, whose terminal acts on them when
// it has XON/XOFF; with RTS/CTS a real printer drops CTS instead, which a
// pseudo-terminal has not, so not taking from it stands for that.
void PtyPort::HoldBackSender(bool on) {
  if (on == holding_) return;
  holding_ = on;
  intake_->setEnabled(!on);
  const termios t = Line();
  if (on && (t.c_iflag & IXON)) sentXoff_ = ::write(master_.Fd(), "\x13", 1) == 1;
  if (!on && sentXoff_) sentXoff_ = ::write(master_.Fd(), "\x11", 1) != 1;
  if (on) {
    room_.start();
    return;
  }
  room_.stop();
  MoveIntoBuffer(false);
}

// Also what the sender's side of the pseudo-terminal still holds, beside
// the buffer the port reads from.
bool PtyPort::HoldsUnread() const {
  int waiting = 0;
  return StreamPort::HoldsUnread() ||
         (capacity_ > 0 &&
          (BufferedBytes() > 0 || (::ioctl(master_.Fd(), FIONREAD, &waiting) == 0 && waiting > 0)));
}

bool PtyPort::ReadPieceUnpaced(std::chrono::steady_clock::time_point until) {
  const bool took = capacity_ > 0 && MoveIntoBuffer(true) > 0;
  return StreamPort::ReadPieceUnpaced(until) || took;
}

}  // namespace virtual_printer
