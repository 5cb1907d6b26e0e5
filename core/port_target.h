// SPDX-License-Identifier: MIT
#pragma once
// What a port's setting names: a device on this machine, a printer on a raw
// TCP port, or a CUPS queue here or on a print server.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kt7150 {

inline constexpr uint16_t kRawTcpPort = 9100;
inline constexpr uint16_t kIppPort = 631;

struct DeviceTarget {
  std::string path;
  bool operator==(const DeviceTarget&) const = default;
};

struct TcpTarget {
  std::string host;  // an IPv6 address without its brackets
  uint16_t port = kRawTcpPort;
  bool operator==(const TcpTarget&) const = default;
};

struct CupsTarget {
  std::string queue;
  std::string server;  // empty: this machine's server, or the one CUPS_SERVER names
  uint16_t port = kIppPort;
  bool operator==(const CupsTarget&) const = default;
};

using PortTarget = std::variant<DeviceTarget, TcpTarget, CupsTarget>;

struct ParsedTarget {
  std::optional<PortTarget> target;
  std::string error;  // without a target: the value, what is wrong and the accepted forms
};

// A host and a port, the host an IPv6 address without its brackets.
struct Endpoint {
  std::string host;
  uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// HOST[:PORT] as a tcp:// target writes it: HOST a name, an IPv4 address or
// an IPv6 address in brackets; PORT from 1 to 65535, `defaultPort` when left
// out. Without an endpoint, `why` says what is wrong.
std::optional<Endpoint> ParseEndpoint(std::string_view text, uint16_t defaultPort, std::string& why);

// HOST:PORT where a socket listens: the same HOST, and a PORT that must be
// given, 0 asking the system for any free one.
std::optional<Endpoint> ParseListenEndpoint(std::string_view text, std::string& why);

// A path is a value that starts with '/' or '.', or has no ':' in it, and
// on Windows one that starts with '\\' or a drive (C:\, C:/); any other
// value must be one of the network forms, so that a mistyped address is
// named as such rather than opened as a file.
ParsedTarget ParseTarget(std::string_view value);
// What a port's setting may name here, as a refusal lists it.
std::string_view AcceptedForms();

// "host:port", with an IPv6 address in brackets.
std::string HostPort(const std::string& host, uint16_t port);

}  // namespace kt7150
