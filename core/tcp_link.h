// SPDX-License-Identifier: MIT
#pragma once
// A raw TCP connection to a network printer or a serial device server.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "core/port_link.h"

namespace kt7150 {

// The codes of getaddrinfo: a host that cannot be looked up.
const std::error_category& ResolverCategory();

// The device server at the other end owns the line settings.
LinkName TcpLinkName(const std::string& host, uint16_t port);
// Looks the host up and connects, all within `stall`. The link's Finish
// ends the stream and waits until the printer has acknowledged every byte
// and closed the connection, allowing beyond the stall rule for what it
// took to be read at the slowest line: a reset, or a close with bytes
// untaken, fails, and so does no close at all.
std::unique_ptr<PortLink> ConnectTcpLink(const std::string& host, uint16_t port,
                                         std::chrono::milliseconds stall, LinkError& error);

}  // namespace kt7150
