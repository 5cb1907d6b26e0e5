// SPDX-License-Identifier: MIT
#pragma once
// A raw TCP connection to a network printer or a serial device server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/device_io.h"
#include "core/port_link.h"

namespace kt7150 {

// The codes of getaddrinfo: a host that cannot be looked up.
const std::error_category& ResolverCategory();

class TcpLink final : public PortLink {
 public:
  // The device server at the other end owns the line settings.
  static LinkName Name(const std::string& host, uint16_t port);
  // Looks the host up and connects, all within `stall`.
  static std::unique_ptr<TcpLink> Connect(const std::string& host, uint16_t port,
                                          std::chrono::milliseconds stall, LinkError& error);
  ~TcpLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override;
  // Ends the stream and waits until the printer has acknowledged every byte
  // and closed the connection, allowing beyond the stall rule for what it
  // took to be read at the slowest line: a reset, or a close with bytes
  // untaken, fails, and so does no close at all.
  LinkError Finish(bool drain) override;
  void Abort() noexcept override;

 private:
  TcpLink(OwnedFd socket, std::chrono::milliseconds stall) : socket_(std::move(socket)), stall_(stall) {}
  LinkError AwaitClose();

  OwnedFd socket_;
  std::chrono::milliseconds stall_;
  size_t sent_ = 0;  // the receipt's bytes handed to the system
};

}  // namespace kt7150
