// SPDX-License-Identifier: MIT
#include "tests/support/loopback_printer.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <system_error>

namespace kt7150::test {
namespace {

// Port 0 lets the system choose a free loopback port. A zero `receiveBuffer` keeps the default
// buffer size. Socket and bind failures throw std::system_error.
int BoundLoopbackSocket(int receiveBuffer) {
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) throw std::system_error(errno, std::generic_category(), "socket");
  // Set before listening, so that accepted connections keep it.
  if (receiveBuffer) ::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
    throw std::system_error(errno, std::generic_category(), "bind");
  return s;
}

// Reads back the port the system chose, in host byte order.
uint16_t PortOf(int s) {
  sockaddr_in address{};
  socklen_t size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
  return ntohs(address.sin_port);
}

}  // namespace

// Only Reads keeps the default receive buffer; every other behaviour gets 4096 bytes.
LoopbackPrinter::LoopbackPrinter(Behaviour behaviour, size_t resetAfter, size_t bytesPerSecond)
    : behaviour_(behaviour), resetAfter_(resetAfter), bytesPerSecond_(bytesPerSecond) {
  // Small buffers make the printer's own pace the sender's, as on a real one.
  listener_ = BoundLoopbackSocket(behaviour == Behaviour::Reads ? 0 : 4096);
  // NeverAccepts depends on this backlog to hold the connections that no thread ever accepts.
  if (::listen(listener_, 8) < 0) throw std::system_error(errno, std::generic_category(), "listen");
  port_ = PortOf(listener_);
  // NeverAccepts starts no thread, so its connections wait in the queue.
  if (behaviour != Behaviour::NeverAccepts) server_ = std::thread([this] { Serve(); });
}

LoopbackPrinter::~LoopbackPrinter() {
  // Serve and RecordStream look at `stop_` after each poll of at most 20 ms, so the join returns
  // soon after.
  stop_ = true;
  if (server_.joinable()) server_.join();
  // The held connections are closed only after the thread has been joined, so `held_` no longer
  // changes here.
  for (int held : held_) ::close(held);
  ::close(listener_);
}

void LoopbackPrinter::Serve() {
  while (!stop_) {
    pollfd p{listener_, POLLIN, 0};
    // The 20 ms timeout keeps `stop_` checked while no one connects.
    if (::poll(&p, 1, 20) <= 0) continue;
    int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    if (behaviour_ == Behaviour::NeverReads) {
      held_.push_back(connection);
      continue;
    }
    if (behaviour_ == Behaviour::ClosesAtOnce) {
      ::close(connection);
      continue;
    }
    // Connections are served one at a time on this thread: the next one is accepted only after
    // this stream ends.
    RecordStream(connection);
  }
}

void LoopbackPrinter::RecordStream(int connection) {
  constexpr auto kTurn = std::chrono::milliseconds(20);
  std::string stream;
  char buffer[65536];
  const auto start = std::chrono::steady_clock::now();
  while (!stop_) {
    pollfd p{connection, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    size_t want = sizeof buffer;
    // Never reads past `resetAfter_`: with 1000 and 900 bytes already recorded, at most 100 more
    // are read.
    if (behaviour_ == Behaviour::ResetsAfter) want = std::min(want, resetAfter_ - stream.size());
    if (behaviour_ == Behaviour::ReadsSlowly) {
      // What the line has carried by the end of this turn.
      const auto turns = (std::chrono::steady_clock::now() - start) / kTurn + 1;
      // At 1000 bytes per second: 3 turns × 1000 × 20 / 1000 = 60 bytes allowed by the end of the
      // third turn.
      const size_t carried = static_cast<size_t>(turns) * bytesPerSecond_ * kTurn.count() / 1000;
      // Once the allowance is reached, nothing more is read until a later turn raises it.
      if (carried <= stream.size()) {
        std::this_thread::sleep_for(kTurn);
        continue;
      }
      want = std::min(want, carried - stream.size());
    }
    ssize_t n = ::read(connection, buffer, want);
    // On end of stream the stream is recorded now, so Streams sees it, while the socket stays open
    // in `held_` until destruction.
    if (n == 0 && behaviour_ == Behaviour::NeverCloses) {
      std::lock_guard lock(mutex_);
      streams_.push_back(std::move(stream));
      held_.push_back(connection);
      return;
    }
    // An error or the end of the stream ends the connection, and what was read so far is still
    // recorded.
    if (n <= 0) break;
    stream.append(buffer, static_cast<size_t>(n));
    if (behaviour_ == Behaviour::ResetsAfter && stream.size() >= resetAfter_) {
      // Lingering on with a zero timeout makes the close below reset the connection instead of
      // ending it in order.
      linger reset{1, 0};
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      break;
    }
  }
  ::close(connection);
  std::lock_guard lock(mutex_);
  streams_.push_back(std::move(stream));
}

std::vector<std::string> LoopbackPrinter::Streams(size_t count, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      // Returns a copy taken under the lock; past the deadline it may hold fewer than `count`
      // streams.
      if (streams_.size() >= count || std::chrono::steady_clock::now() >= deadline) return streams_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

uint16_t ClosedPort() {
  // Bound but not listening: nothing else takes the port while it is held,
  // and a connection to it is refused.
  static const int held = BoundLoopbackSocket(0);
  return PortOf(held);
}

}  // namespace kt7150::test
