// SPDX-License-Identifier: MIT
#include "virtual_printer/stream_port.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include "virtual_printer/drawer.h"

namespace virtual_printer {

StreamPort::StreamPort(std::string name, int baud, const kt7150::CodePage& codePage, Drawer& pictures,
                       Done done)
    : name_(std::move(name)),
      paced_(baud > 0),
      pictures_(pictures),
      decoder_(codePage),
      done_(std::move(done)),
      pace_(baud) {}

void StreamPort::Watch(int fd) {
  fd_ = fd;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  if (paced_) {
    pacer_.setTimerType(Qt::PreciseTimer);
    connect(notifier_.get(), &QSocketNotifier::activated, this, Guarded([this] { StartLine(); }));
    connect(&pacer_, &QTimer::timeout, this, Guarded([this] { ReadPaced(); }));
  } else {
    connect(notifier_.get(), &QSocketNotifier::activated, this, Guarded([this] { ReadTurn(); }));
  }
}

bool StreamPort::HoldsUnread() const {
  int waiting = 0;
  return heldFrom_ < held_.size() ||
         (!ended_ && !broken_ && fd_ >= 0 && ::ioctl(fd_, FIONREAD, &waiting) == 0 && waiting > 0);
}

size_t StreamPort::Read(size_t limit) {
  size_t total = 0;
  while (total < limit && !ended_) {
    char buffer[4096];
    const ssize_t n = ::read(fd_, buffer, std::min(limit - total, sizeof buffer));
    // A connection's end, or its reset, ends the stream; a pty only runs empty.
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) ended_ = true;
    if (n <= 0) break;
    Heard();
    held_.append(buffer, static_cast<size_t>(n));
    total += static_cast<size_t>(n);
  }
  return total;
}

bool StreamPort::FeedHeld(const std::function<bool()>& mayGoOn) {
  while (heldFrom_ < held_.size()) {
    if (!mayGoOn()) return false;
    const size_t formFeed = held_.find('\x0C', heldFrom_);
    const size_t end = formFeed == std::string::npos ? held_.size() : formFeed + 1;
    decoder_.Feed(std::string_view(held_).substr(heldFrom_, end - heldFrom_));
    heldFrom_ = end;
    Deliver();
  }
  held_.clear();
  heldFrom_ = 0;
  return true;
}

bool StreamPort::FeedWhileRoom() {
  return FeedHeld([this] { return pictures_.HasRoom(); });
}

void StreamPort::Deliver() {
  const std::vector<Receipt> receipts = decoder_.TakeFinished();
  if (receipts.empty()) return;
  const std::string problem = Problem();
  for (const Receipt& receipt : receipts) done_(name_, receipt, problem);
}

// A bounded turn, so that a port that never runs empty leaves the others
// theirs.
void StreamPort::ReadTurn() {
  if (!pictures_.HasRoom()) return WaitForRoom();
  TakeTurn();
}

void StreamPort::TakeTurn() {
  constexpr size_t kTurn = 16 * 1024;
  Read(kTurn);
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) Finish();
}

// The first byte after a pause starts the wire's clock, so nothing arrives
// sooner than the baud rate allows.
void StreamPort::StartLine() {
  notifier_->setEnabled(false);
  pace_.Start(std::chrono::steady_clock::now());
  pacer_.start(1);
}

// What the wire has not carried yet stays with the sender and holds it back.
void StreamPort::ReadPaced() {
  const size_t allowed = pace_.Allowance(std::chrono::steady_clock::now());
  if (allowed == 0) return;
  if (!pictures_.HasRoom()) return WaitForRoom();
  const size_t read = Read(allowed);
  pace_.Spend(read);
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) return Finish();
  if (read < allowed) {
    pacer_.stop();
    notifier_->setEnabled(true);
  }
}

void StreamPort::WaitForRoom() {
  notifier_->setEnabled(false);
  pacer_.stop();
  pictures_.WhenRoom(Guarded([this] { Resume(); }));
}

// The room is this port's: it reads at once, before a port that did not
// wait can take it. A paced line starts its clock again, as the time it
// waited carried nothing.
void StreamPort::Resume() {
  if (broken_) return;
  if (!FeedWhileRoom()) return WaitForRoom();
  if (ended_) return Finish();
  notifier_->setEnabled(true);
  if (!paced_) TakeTurn();
}

void StreamPort::Broke(const std::string& why) {
  std::cerr << program_invocation_short_name << ": " << name_ << ": " << why << "; the port reads no more"
            << std::endl;
  broken_ = true;
  notifier_->setEnabled(false);
  pacer_.stop();
  Halt();
}

bool StreamPort::AtRest() const { return notifier_ && notifier_->isEnabled() && !ended_; }

// What came after the last form feed is the stream's last receipt.
void StreamPort::Finish() {
  notifier_->setEnabled(false);
  pacer_.stop();
  FlushOpen();
  Ended();
}

bool StreamPort::ReadPieceUnpaced(std::chrono::steady_clock::time_point until) {
  constexpr size_t kPiece = 4096;
  if (broken_) return false;
  notifier_->setEnabled(false);
  pacer_.stop();
  const auto inTime = [until] { return std::chrono::steady_clock::now() < until; };
  if (!FeedHeld(inTime)) return true;
  const size_t piece = std::min(kPiece, unpacedLeft_);
  const bool more = piece > 0 && Read(piece) == piece;
  unpacedLeft_ -= piece;
  return !FeedHeld(inTime) || more;
}

void StreamPort::FlushOpen() {
  if (decoder_.HasOpen()) done_(name_, decoder_.Open(), Problem());
}

}  // namespace virtual_printer
