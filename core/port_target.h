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

// A path is a value that starts with '/' or '.', or has no ':' in it; any
// other value must be one of the two network forms, so that a mistyped
// address is named as such rather than opened as a file.
ParsedTarget ParseTarget(std::string_view value);

// "host:port", with an IPv6 address in brackets.
std::string HostPort(const std::string& host, uint16_t port);

}  // namespace kt7150
