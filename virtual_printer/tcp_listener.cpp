// SPDX-License-Identifier: MIT
#include "virtual_printer/tcp_listener.h"

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <iostream>
#include <system_error>

#include "core/tcp_link.h"

namespace virtual_printer {
namespace {

// The host and port are kept numeric, so no name lookup is made. Returns "?" when getnameinfo
// fails.
std::string AddressText(const sockaddr_storage& address) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, host, sizeof host, service,
                    sizeof service, NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "?";
  return kt7150::HostPort(host, static_cast<uint16_t>(std::stoul(service)));
}

}  // namespace

std::optional<kt7150::Endpoint> ParseListenAddress(const std::string& text, std::string& why) {
  const bool portAlone = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
  return kt7150::ParseListenEndpoint(portAlone ? "127.0.0.1:" + text : text, why);
}

TcpListener::TcpListener(const kt7150::Endpoint& at, int baud, std::chrono::seconds idleLimit,
                         const kt7150::CodePage& codePage, Drawer& pictures, StreamPort::Done done)
    : baud_(baud), idleLimit_(idleLimit), codePage_(codePage), pictures_(pictures), done_(std::move(done)) {
  // This is the address as it was asked for. Error messages use it because the bound address is
  // not yet known.
  const std::string asked = kt7150::HostPort(at.host, at.port);
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV takes the port as a number, with no service lookup.
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(at.host.c_str(), std::to_string(at.port).c_str(), &hints, &found); rc != 0)
    throw std::system_error(rc, kt7150::ResolverCategory(), "cannot listen on " + asked);
  // The unique_ptr frees the address list on every path, including the throws below.
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  // Only the first address returned is used.
  socket_ = kt7150::OwnedFd(
      ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, found->ai_protocol));
  const int on = 1;
  // SO_REUSEADDR lets a restart rebind a port that still has old connections closing. The
  // short-circuit stops at the first failing call, so errno is that call's.
  if (!socket_.IsOpen() || ::setsockopt(socket_.Fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0 ||
      ::bind(socket_.Fd(), found->ai_addr, found->ai_addrlen) < 0 || ::listen(socket_.Fd(), SOMAXCONN) < 0)
    throw std::system_error(kt7150::LastError(), "cannot listen on " + asked);
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  // Reads back the port the system chose when 0 was asked for.
  if (::getsockname(socket_.Fd(), reinterpret_cast<sockaddr*>(&bound), &size) < 0)
    throw std::system_error(kt7150::LastError(), "cannot listen on " + asked);
  address_ = AddressText(bound);
  notifier_ = std::make_unique<QSocketNotifier>(socket_.Fd(), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    // The event loop must not see an exception; the connection it was for is closed.
    try {
      Accept();
    } catch (const std::exception& e) {
      std::cerr << program_invocation_short_name << ": tcp://" << address_ << ": " << e.what() << std::endl;
    }
  });
  lookAgain_.setSingleShot(true);
  // At 250 ms, this re-enables the notifier. A connection still waiting then triggers Accept, and
  // GiveWay runs again.
  lookAgain_.setInterval(kQuietToGiveWay / 2);
  connect(&lookAgain_, &QTimer::timeout, this, [this] { notifier_->setEnabled(true); });
}

TcpListener::~TcpListener() = default;

void TcpListener::Accept() {
  // At capacity nothing is accepted, and the pending connection stays in the system's backlog.
  if (connections_.size() >= kOpenConnections) return GiveWay();
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  kt7150::OwnedFd connection(
      ::accept4(socket_.Fd(), reinterpret_cast<sockaddr*>(&peer), &size, SOCK_CLOEXEC | SOCK_NONBLOCK));
  // Out of descriptors, the waiting connection would wake this up at once
  // again; it waits until one of ours ends.
  if (!connection.IsOpen()) {
    // On these errors the notifier stays off until a connection ends; otherwise it would fire
    // again at once. Other errors, such as EAGAIN, leave it on.
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
      notifier_->setEnabled(false);
    return;
  }
  // Dropped on the next turn of the event loop, once the connection's own
  // call has returned.
  auto ended = [this](TcpConnection* done) {
    // The call is queued because this lambda runs inside the connection's own call chain (Finish,
    // then Ended), and erasing the connection there would destroy it mid-call.
    QMetaObject::invokeMethod(
        this,
        [this, done] {
          // Removing the entry from connections_ destroys the connection.
          std::erase_if(connections_, [done](const auto& c) { return c.get() == done; });
          // This lets a connection that waited while all slots were taken, or while descriptors
          // ran out, be accepted now.
          notifier_->setEnabled(true);
        },
        Qt::QueuedConnection);
  };
  // Each connection gets the listener's baud, idle limit, code page, drawer and delivery callback.
  connections_.push_back(std::make_unique<TcpConnection>(std::move(connection), AddressText(peer), baud_,
                                                         idleLimit_, codePage_, pictures_, done_, ended));
}

// A connection waits while all are taken. The listener wakes again when one
// of them has ended, or to look once more.
void TcpListener::GiveWay() {
  // While full, this stops a pending connection from re-triggering Accept in a loop.
  notifier_->setEnabled(false);
  TcpConnection* quietest = nullptr;
  // Starting at kQuietToGiveWay means only connections quiet for at least 500 ms qualify. For
  // example, with quiets of 300, 600 and 900 ms, the 900 ms one is closed. On ties the later
  // connection wins.
  TcpConnection::SteadyClock::duration longest = kQuietToGiveWay;
  for (const auto& connection : connections_)
    if (const auto quiet = connection->QuietBetweenReceipts(); quiet && *quiet >= longest) {
      quietest = connection.get();
      longest = *quiet;
    }
  if (quietest)
    quietest->Close();
  else
    lookAgain_.start();
}

// The pointers stay owned by connections_ and are valid until a connection's queued removal runs.
std::vector<StreamPort*> TcpListener::Connections() const {
  std::vector<StreamPort*> open;
  for (const auto& connection : connections_) open.push_back(connection.get());
  return open;
}

}  // namespace virtual_printer
