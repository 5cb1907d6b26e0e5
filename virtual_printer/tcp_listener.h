// SPDX-License-Identifier: MIT
#pragma once
// The network side: raw TCP connections, as a network printer takes them.

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/port_target.h"
#include "virtual_printer/stream_port.h"
#include "virtual_printer/tcp_connection.h"

namespace virtual_printer {

// "[HOST:]PORT": HOST:PORT as a listening endpoint is written, or PORT
// alone on 127.0.0.1; PORT 0 takes any free one. Without an endpoint, `why`
// says what is wrong.
std::optional<kt7150::Endpoint> ParseListenAddress(const std::string& text, std::string& why);

// Takes raw TCP connections as a network printer does, each one a receipt
// stream of its own.
class TcpListener final : public QObject {
 public:
  // Connections read at once, at most, so that a flood of them stays
  // bounded; the system holds further ones. While all are taken, the one
  // quiet longest between receipts, once it has been quiet for
  // kQuietToGiveWay, is closed for a connection that waits, so that idle
  // ones lock no sender out and no receipt is cut in two.
  static constexpr size_t kOpenConnections = 16;
  static constexpr std::chrono::milliseconds kQuietToGiveWay{500};

  // Throws std::system_error naming the address and the system's reason.
  TcpListener(const kt7150::Endpoint& at, int baud, std::chrono::seconds idleLimit,
              const kt7150::CodePage& codePage, Drawer& pictures, StreamPort::Done done);
  ~TcpListener() override;
  // HOST:PORT as bound, with the port chosen when 0 was asked for.
  const std::string& Address() const { return address_; }
  std::vector<StreamPort*> Connections() const;

 private:
  void Accept();
  void GiveWay();

  int baud_;
  std::chrono::seconds idleLimit_;
  const kt7150::CodePage& codePage_;
  Drawer& pictures_;
  StreamPort::Done done_;
  kt7150::OwnedFd socket_;
  std::string address_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer lookAgain_;  // for a waiting connection, while none of those open is quiet enough
  std::vector<std::unique_ptr<TcpConnection>> connections_;
};

}  // namespace virtual_printer
