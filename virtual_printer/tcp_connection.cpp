// SPDX-License-Identifier: MIT
#include "virtual_printer/tcp_connection.h"

#include <sys/ioctl.h>

namespace virtual_printer {

TcpConnection::TcpConnection(kt7150::OwnedFd socket, std::string peer, int baud,
                             std::chrono::seconds idleLimit, const kt7150::CodePage& codePage,
                             Drawer& pictures, Done done, std::function<void(TcpConnection*)> ended)
    : StreamPort(std::move(peer), baud, codePage, pictures, std::move(done)),
      socket_(std::move(socket)),
      ended_(std::move(ended)),
      idleLimit_(idleLimit) {
  // This runs after socket_ is set, because it watches that descriptor.
  Watch(socket_.Fd());
  idle_.setSingleShot(true);
  // The single-shot timer is re-armed by CheckIdle with whatever time remains.
  connect(&idle_, &QTimer::timeout, this, &TcpConnection::CheckIdle);
  idle_.start(idleLimit_);
}

std::optional<TcpConnection::SteadyClock::duration> TcpConnection::Quiet() const {
  int unread = 0;
  // Returns nullopt while the port is held back, paced or ended, while the socket has unread
  // bytes, or when ioctl fails.
  if (!AtRest() || ::ioctl(socket_.Fd(), FIONREAD, &unread) < 0 || unread > 0) return std::nullopt;
  return SteadyClock::now() - heard_;
}

std::optional<TcpConnection::SteadyClock::duration> TcpConnection::QuietBetweenReceipts() const {
  const std::optional<SteadyClock::duration> quiet = Quiet();
  // An open receipt blocks closing until the quiet reaches the limit. For example, with a 60 s
  // limit, 2 s of quiet during a receipt gives nullopt.
  if (quiet && ReceiptUnderWay() && *quiet < idleLimit_) return std::nullopt;
  return quiet;
}

void TcpConnection::Heard() { heard_ = SteadyClock::now(); }

void TcpConnection::Ended() {
  // The timer is stopped so that it cannot close a connection that has already ended.
  idle_.stop();
  ended_(this);
}

// Looked at once the limit could have passed, rather than on every byte.
void TcpConnection::CheckIdle() {
  const std::optional<SteadyClock::duration> quiet = Quiet();
  if (quiet && *quiet >= idleLimit_) return Close();
  // With a 60 s limit and 45 s of quiet, the next check comes in 15 s. When the connection is not
  // quiet, the next check waits the whole limit.
  const SteadyClock::duration left = quiet ? idleLimit_ - *quiet : SteadyClock::duration(idleLimit_);
  idle_.start(std::chrono::ceil<std::chrono::milliseconds>(left));
}

}  // namespace virtual_printer
