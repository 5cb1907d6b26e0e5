// SPDX-License-Identifier: MIT
// The TCP link on Winsock. Windows tells nothing of a connection's send
// queue, so the end is the printer's close within the stall limit after
// the last byte went out.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <memory>
#include <utility>

#include "core/deadline.h"
#include "core/host_lookup.h"
#include "core/tcp_failures.h"
#include "core/tcp_link.h"
#include "core/win32_error.h"

namespace kt7150 {
namespace {

bool StartWinsock() {
  // WSAStartup runs once per process, as a function-local static. A failure is remembered, and
  // every later call returns false without trying again.
  static const bool started = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Owns one socket; the destructor closes it.
class OwnedSocket {
 public:
  // By default the object holds INVALID_SOCKET, so it owns nothing and Close does nothing.
  explicit OwnedSocket(SOCKET s = INVALID_SOCKET) : s_(s) {}
  ~OwnedSocket() { Close(); }
  OwnedSocket(OwnedSocket&& other) noexcept : s_(std::exchange(other.s_, INVALID_SOCKET)) {}
  // Assignment swaps the two sockets. A socket held here before passes to `other`, whose
  // destructor then closes it. In ConnectOne the target is empty, so the source is left empty.
  OwnedSocket& operator=(OwnedSocket&& other) noexcept {
    std::swap(s_, other.s_);
    return *this;
  }
  SOCKET Get() const { return s_; }
  bool IsOpen() const { return s_ != INVALID_SOCKET; }
  std::error_code Close() {
    if (!IsOpen()) return {};
    // Close marks the socket invalid before closing it, so a second Close, such as the one in the
    // destructor, returns no error.
    return ::closesocket(std::exchange(s_, INVALID_SOCKET)) == 0 ? std::error_code() : LastSocketError();
  }

 private:
  SOCKET s_;
};

// Waits for `events` in slices until the deadline; false when it passed.
std::error_code Await(SOCKET s, short events, const Deadline& deadline, bool& ready) {
  for (;;) {
    WSAPOLLFD p{s, events, 0};
    const int n = ::WSAPoll(&p, 1, deadline.NextWait());
    if (n < 0) return LastSocketError();
    // A poll that returns 0 before the deadline has expired loops again. On expiry, `ready` is
    // false and the returned code is empty.
    ready = n > 0;
    if (ready || deadline.Expired()) return {};
  }
}

std::error_code PendingError(SOCKET s) {
  int error = 0;
  int size = sizeof error;
  if (::getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
    return LastSocketError();
  // SO_ERROR 0 is a connection that succeeded, returned as an empty code.
  return error ? std::error_code(error, Win32Category()) : std::error_code();
}

std::error_code ConnectOne(const addrinfo& address, const Deadline& deadline, OwnedSocket& socket) {
  OwnedSocket s(::socket(address.ai_family, address.ai_socktype, address.ai_protocol));
  if (!s.IsOpen()) return LastSocketError();
  u_long nonBlocking = 1;
  // Winsock sockets start out blocking. Once non-blocking, connect reports WSAEWOULDBLOCK while it
  // is in progress, and the outcome is read from writability and then SO_ERROR.
  if (::ioctlsocket(s.Get(), FIONBIO, &nonBlocking) != 0) return LastSocketError();
  if (::connect(s.Get(), address.ai_addr, static_cast<int>(address.ai_addrlen)) != 0 &&
      ::WSAGetLastError() != WSAEWOULDBLOCK)
    return LastSocketError();
  bool ready = false;
  if (std::error_code ec = Await(s.Get(), POLLWRNORM, deadline, ready)) return ec;
  // timed_out here makes ConnectTcpLink stop trying the host's remaining addresses.
  if (!ready) return std::make_error_code(std::errc::timed_out);
  if (std::error_code ec = PendingError(s.Get())) return ec;
  socket = std::move(s);
  return {};
}

class WinsockLink final : public PortLink {
 public:
  WinsockLink(OwnedSocket socket, std::chrono::milliseconds stall)
      : socket_(std::move(socket)), stall_(stall) {}
  ~WinsockLink() override { Abort(); }

  // Whatever fails a connection's write ends it.
  LinkError Write(std::string_view bytes) override {
    Deadline deadline(stall_);
    while (!bytes.empty()) {
      // Each send offers at most 65536 bytes, so the length fits the int that send takes. For
      // example, 100000 bytes go out as 65536 and then as whatever is left.
      const int n =
          ::send(socket_.Get(), bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 16)), 0);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
        // Each accepted chunk counts as progress on the deadline, so a long receipt that keeps
        // moving is not cut off.
        deadline.Progress();
        continue;
      }
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return Failed(LastSocketError());
      bool ready = false;
      if (std::error_code ec = Await(socket_.Get(), POLLWRNORM, deadline, ready)) return Failed(ec);
      if (!ready) return {std::make_error_code(std::errc::timed_out), "", nullptr, true};
    }
    return {};
  }

  // `drain` is ignored. On failure the connection is reset by Abort, and on success the socket
  // gets an ordinary close, whose error is returned.
  LinkError Finish(bool) override {
    if (LinkError error = AwaitClose()) {
      Abort();
      return error;
    }
    return {socket_.Close()};
  }

  // A zero linger resets the connection and drops what is still queued.
  void Abort() noexcept override {
    if (!socket_.IsOpen()) return;
    linger hard{1, 0};
    ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
    socket_.Close();
  }

 private:
  static LinkError Failed(std::error_code ec) {
    // Win32Category maps Winsock codes to portable conditions, so IsDrop's comparisons hold for
    // WSAECONNRESET and the codes alike.
    if (IsDrop(ec)) return Dropped(ec);
    return {ec, "", nullptr, true};
  }

  // Only the printer's close says it has read everything; what it sends
  // back is read and dropped, since closing with unread input resets the
  // connection, and is no progress.
  LinkError AwaitClose() {
    // SD_SEND tells the printer the receipt has ended. If that fails, the printer is taken to be
    // gone.
    if (::shutdown(socket_.Get(), SD_SEND) != 0) return Dropped(LastSocketError());
    const Deadline deadline(stall_, kPollSlice);
    char discard[512];
    for (;;) {
      const int n = ::recv(socket_.Get(), discard, sizeof discard, 0);
      // recv returning 0 is the printer's close, the one sign of success.
      if (n == 0) return {};
      if (n > 0) continue;
      if (::WSAGetLastError() != WSAEWOULDBLOCK) return Dropped(LastSocketError());
      bool ready = false;
      if (std::error_code ec = Await(socket_.Get(), POLLRDNORM, deadline, ready)) return Dropped(ec);
      // The deadline passed with the printer still connected and silent.
      if (!ready) return Unanswered(stall_);
    }
  }

  OwnedSocket socket_;
  std::chrono::milliseconds stall_;
};

}  // namespace

// On Windows, getaddrinfo reports Winsock codes, so the Win32 category words them.
const std::error_category& ResolverCategory() { return Win32Category(); }

std::unique_ptr<PortLink> ConnectTcpLink(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds stall, LinkError& error) {
  error = {};
  if (!StartWinsock()) {
    error.code = LastSocketError();
    return nullptr;
  }
  // One deadline covers the lookup and every address tried after it.
  const Deadline deadline(stall, stall);
  const Addresses addresses = LookUpHost(host, port, deadline, error.code);
  if (error) return nullptr;
  for (const addrinfo* a = addresses.get(); a; a = a->ai_next) {
    OwnedSocket socket;
    error.code = ConnectOne(*a, deadline, socket);
    if (!error) return std::make_unique<WinsockLink>(std::move(socket), stall);
    // A timeout means the shared deadline is spent. Other errors, such as a refusal, move on to
    // the next address, and the last address's error stays in `error`.
    if (error.code == std::errc::timed_out) break;
  }
  return nullptr;
}

}  // namespace kt7150
