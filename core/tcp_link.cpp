// SPDX-License-Identifier: MIT
#include "core/tcp_link.h"

#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "core/device_io.h"
#include "core/host_lookup.h"
#include "core/port_device.h"
#include "core/system_calls.h"
#include "core/tcp_failures.h"

namespace kt7150 {
namespace {

constexpr std::chrono::milliseconds kQueueSlice{100};

class ResolverErrors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "resolver"; }
  std::string message(int code) const override { return ::gai_strerror(code); }
};

std::error_code PendingError(int fd) {
  int error = 0;
  socklen_t size = sizeof error;
  if (System().getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) < 0) return LastError();
  return {error, std::generic_category()};
}

std::error_code ConnectOne(const addrinfo& address, const Deadline& deadline, OwnedFd& socket) {
  OwnedFd s(System().socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                            address.ai_protocol));
  if (!s.IsOpen()) return LastError();
  // An interrupted connect goes on by itself; its outcome is awaited alike.
  if (System().connect(s.Fd(), address.ai_addr, address.ai_addrlen) < 0 && errno != EINPROGRESS &&
      errno != EINTR)
    return LastError();
  for (;;) {
    pollfd p{s.Fd(), POLLOUT, 0};
    int ready = System().poll(&p, 1, deadline.NextWait());
    if (ready < 0 && errno != EINTR) return LastError();
    if (ready > 0) break;
    if (deadline.Expired()) return std::make_error_code(std::errc::timed_out);
  }
  if (std::error_code ec = PendingError(s.Fd())) return ec;
  socket = std::move(s);
  return {};
}

// What the system says of the connection: <linux/tcp.h>'s, which has the
// printer's window; a system without it leaves that 0.
struct TcpState {
  bool closed = false;  // reset, or gone after both ends closed
  uint32_t window = 0;  // what the printer has room for now
};

TcpState StateOf(int fd) {
  // TCP_CLOSE, which <linux/tcp.h> leaves to the kernel's own headers.
  constexpr uint8_t kClosed = 7;
  tcp_info info{};
  socklen_t size = sizeof info;
  if (System().getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) < 0) return {};
  return {info.tcpi_state == kClosed, info.tcpi_snd_wnd};
}

// How long a printer may take to print `bytes` it holds unread: at the
// slowest line it may read at, 300 baud and 10 bits a byte, scaled as the
// stall limit is to the usual one, so that a shorter limit shortens the
// whole wait alike.
std::chrono::milliseconds AtTheSlowestLine(size_t bytes, std::chrono::milliseconds stall) {
  constexpr uint64_t kBitsPerSecond = 300, kBitsPerByte = 10;
  const uint64_t ms = bytes * kBitsPerByte * 1000 / kBitsPerSecond;
  return std::chrono::milliseconds(ms * static_cast<uint64_t>(stall.count()) / kStallTimeout.count());
}

// What the printer sends back (status bytes) is read and dropped: closing
// with unread input would reset the connection. Sets `ended` once the
// printer has closed its side.
std::error_code DiscardInput(int fd, bool& ended) {
  char discard[512];
  for (;;) {
    const ssize_t n = System().read(fd, discard, sizeof discard);
    if (n > 0) continue;
    if (n == 0) ended = true;
    if (n == 0 || errno == EAGAIN) return {};
    if (errno != EINTR) return LastError();
  }
}

class TcpLink final : public PortLink {
 public:
  TcpLink(OwnedFd socket, std::chrono::milliseconds stall) : socket_(std::move(socket)), stall_(stall) {}
  ~TcpLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override;
  LinkError Finish(bool drain) override;
  void Abort() noexcept override;

 private:
  LinkError AwaitClose();

  OwnedFd socket_;
  std::chrono::milliseconds stall_;
  size_t sent_ = 0;  // the receipt's bytes handed to the system
};

}  // namespace

const std::error_category& ResolverCategory() {
  static const ResolverErrors category;
  return category;
}

std::unique_ptr<PortLink> ConnectTcpLink(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds stall, LinkError& error) {
  // The lookup and the connection wake the wait themselves; nothing moving
  // in between counts as progress.
  const Deadline deadline(stall, stall);
  error = {};
  Addresses addresses = LookUpHost(host, port, deadline, error.code);
  if (error) return nullptr;
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    OwnedFd socket;
    error.code = ConnectOne(*a, deadline, socket);
    if (!error) return std::make_unique<TcpLink>(std::move(socket), stall);
    if (error.code == std::errc::timed_out) break;
  }
  return nullptr;
}

LinkError TcpLink::Write(std::string_view bytes) {
  // Whatever fails a connection's write ends it.
  std::error_code ec = WriteAll(socket_.Fd(), bytes, stall_);
  if (!ec) sent_ += bytes.size();
  if (IsDrop(ec)) return Dropped(ec);
  return {ec, "", nullptr, true};
}

// Only the printer's close says it has read everything: an empty send queue
// means no more than that its system took the bytes, which it throws away
// when the printer closes without reading them. A receipt its system holds
// may take long to print, so the wait allows for all it took to be read at
// the slowest line, beyond the stall limit. Progress is the send queue
// shrinking or the printer's window opening; what the printer sends back
// is not, so that a printer that chatters without closing cannot hold the
// sender for ever.
LinkError TcpLink::AwaitClose() {
  const int fd = socket_.Fd();
  if (System().shutdown(fd, SHUT_WR) < 0) {
    const std::error_code failed = LastError();
    const std::error_code pending = PendingError(fd);  // a reset says more than "not connected"
    return Dropped(pending ? pending : failed);
  }
  using Clock = std::chrono::steady_clock;
  Clock::time_point moved = Clock::now();
  int last = -1;
  uint32_t window = 0;
  bool ended = false;
  // Once the printer has closed, its acknowledgement of the end may still
  // be on the way, and it wakes nobody up: the queue is looked at again
  // after pauses that grow from about a loopback round trip.
  std::chrono::nanoseconds pause = std::chrono::microseconds(25);
  for (;;) {
    std::error_code ec = PendingError(fd);
    if (!ec) ec = DiscardInput(fd, ended);
    // The state before the queue: a queue looked at first may have been
    // emptied by the acknowledgement that then closed the connection.
    const TcpState state = StateOf(fd);
    int queued = 0;
    if (System().ioctl(fd, SIOCOUTQ, &queued) < 0) return {LastError()};
    // Our own end counts in the queue until it is acknowledged, though it
    // is no byte of the receipt.
    const size_t untaken = queued > 0 ? static_cast<size_t>(queued - 1) : 0;
    // The printer closed with every byte taken: what befalls the
    // connection after that changes nothing.
    if (ended && untaken == 0) return {};
    if (ec) return Dropped(ec);
    // A connection closed in order is in that state too, once every byte
    // is acknowledged; its end is read on the next turn.
    if (untaken > 0 && state.closed) return Dropped(std::make_error_code(std::errc::connection_reset));
    if (last < 0 || queued < last || state.window > window) moved = Clock::now();
    last = queued;
    window = state.window;
    // A printer that closed reads nothing more.
    const std::chrono::milliseconds limit =
        ended ? stall_ : stall_ + AtTheSlowestLine(sent_ - std::min(untaken, sent_), stall_);
    const Clock::time_point until = moved + limit;
    if (Clock::now() >= until) return ended ? DroppedAtEnd() : Unanswered(stall_);
    if (ended) {
      std::this_thread::sleep_for(pause);
      pause = std::min<std::chrono::nanoseconds>(pause * 2, kPollSlice);
      continue;
    }
    // The printer's close wakes this up; the queue is looked at again at
    // least every slice.
    pollfd p{fd, POLLIN, 0};
    const int wait = std::min(MillisecondsUntil(until), static_cast<int>(kQueueSlice.count()));
    if (System().poll(&p, 1, std::max(wait, 1)) < 0 && errno != EINTR) return {LastError()};
  }
}

LinkError TcpLink::Finish(bool) {
  if (LinkError error = AwaitClose()) {
    Abort();
    return error;
  }
  return {socket_.Close()};
}

void TcpLink::Abort() noexcept {
  if (!socket_.IsOpen()) return;
  // Closing with a zero linger resets the connection and drops what is
  // still queued, rather than letting the kernel go on sending it.
  linger hard{1, 0};
  System().setsockopt(socket_.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  socket_.Close();
}

}  // namespace kt7150
