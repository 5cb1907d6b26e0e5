// SPDX-License-Identifier: MIT
#include "core/port_target.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <charconv>

namespace kt7150 {
namespace {

#ifdef _WIN32
// AcceptedForms hands this text to every refusal Invalid builds; the Windows text names no cups:
// form.
constexpr std::string_view kAcceptedForms =
    "a device path such as \\\\.\\COM1 or C:\\capture.bin, or tcp://HOST[:PORT]";
#else
constexpr std::string_view kAcceptedForms =
    "a device path such as /dev/ttyUSB0, tcp://HOST[:PORT], cups:QUEUE or "
    "cups:QUEUE@SERVER[:PORT]";
#endif

// A value that cannot be one of the network forms, whatever follows. On
// Windows a path may also start with a backslash (\\.\COM1, \\?\C:\...)
// or a drive letter (C:\ or C:/), whose ':' is no scheme's.
bool IsPath(std::string_view value) {
  // "/dev/ttyUSB0", "./out.bin" and "COM1" are paths. "tcp:/printer" and "printer:9100" are not,
  // because they hold a ':' and start with neither character.
  if (value.starts_with('/') || value.starts_with('.') || value.find(':') == std::string_view::npos)
    return true;
#ifdef _WIN32
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (value.starts_with('\\')) return true;
  // "C:\capture.bin" and "C:/capture.bin" are paths, but "C:capture.bin" is not, since its ':' is
  // not followed by a separator.
  if (value.size() >= 3 && isLetter(value[0]) && value[1] == ':' && (value[2] == '\\' || value[2] == '/'))
    return true;
#endif
  // Falling through here makes ParseTarget refuse the value rather than open it as a file.
  return false;
}

bool IsNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

bool IsIpv6(std::string_view text) {
  // A zone, as in fe80::1%eth0, names the interface.
  size_t zone = text.find('%');
  // A '%' with nothing after it is refused; a non-empty zone is not checked further.
  if (zone != std::string_view::npos && zone + 1 == text.size()) return false;
  // A copy is needed because inet_pton reads a NUL-terminated string and a string_view has none.
  std::string address(text.substr(0, zone));
  in6_addr parsed{};
  return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// HOST and what follows it; HOST a name, an IPv4 address or an IPv6 address
// in brackets, given back without them.
std::optional<std::pair<std::string_view, std::string_view>> SplitHost(std::string_view text,
                                                                       std::string& why) {
  if (text.starts_with('[')) {
    size_t close = text.find(']');
    if (close == std::string_view::npos) return why = "the IPv6 address has no closing ]", std::nullopt;
    std::string_view host = text.substr(1, close - 1);
    if (!IsIpv6(host)) return why = "[" + std::string(host) + "] is not an IPv6 address", std::nullopt;
    // "[::1]:9100" gives host "::1" and rest ":9100"; a rest such as "x" is then refused by
    // ParsePort for lacking its ':'.
    return std::pair{host, text.substr(close + 1)};
  }
  // An unbracketed IPv6 address splits at its first ':', so "::1" gives an empty host and
  // "fe80::1" gives host "fe80" with a rest of "::1" that ParsePort refuses.
  size_t colon = text.find(':');
  std::string_view host = text.substr(0, colon);
  if (host.empty()) return why = "the host is missing", std::nullopt;
  if (!std::all_of(host.begin(), host.end(), IsNameChar))
    return why = "\"" + std::string(host) + "\" is not a host name or address", std::nullopt;
  // The rest keeps its ':' so that ParsePort can require it.
  return std::pair{host, colon == std::string_view::npos ? std::string_view() : text.substr(colon)};
}

// ":PORT", PORT a number from `least` to 65535.
std::optional<uint16_t> ParsePort(std::string_view rest, unsigned least, std::string& why) {
  // The minimum skips the ':' when there is one without reading past an empty rest.
  std::string_view digits = rest.substr(std::min<size_t>(1, rest.size()));
  unsigned value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // ":0" is refused when least is 1, ":65536" by the range, ":9100x" because the digits stop
  // early, and "+1" because from_chars takes no sign.
  if (!rest.starts_with(':') || digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
      value < least || value > 65535)
    return why = "the port after the host must be a number from " + std::to_string(least) + " to 65535",
           std::nullopt;
  // The value is already at most 65535, so the cast keeps it whole.
  return static_cast<uint16_t>(value);
}

// HOST[:PORT]; without a `defaultPort` the port must be given.
std::optional<Endpoint> HostAndPort(std::string_view text, std::optional<uint16_t> defaultPort,
                                    unsigned leastPort, std::string& why) {
  auto split = SplitHost(text, why);
  if (!split) return std::nullopt;
  auto [host, rest] = *split;
  // Only ParseListenEndpoint passes no default, so there the port is required.
  if (rest.empty() && !defaultPort) return why = "the port is missing", std::nullopt;
  // When ParsePort refuses, it has already written why.
  std::optional<uint16_t> port = rest.empty() ? defaultPort : ParsePort(rest, leastPort, why);
  if (!port) return std::nullopt;
  return Endpoint{std::string(host), *port};
}

// What CUPS itself refuses in a queue name, and the '@' that starts the server.
bool IsQueueChar(char c) {
  // The comparison is unsigned, so UTF-8 bytes above 0x7F pass; '@' is listed, although
  // ParseTarget cuts the queue before it anyway.
  return static_cast<unsigned char>(c) > ' ' && c != 0x7F &&
         std::string_view("/\\?'\"#@").find(c) == std::string_view::npos;
}

ParsedTarget Invalid(std::string_view value, const std::string& why) {
  return {std::nullopt, "\"" + std::string(value) + "\" names no printer (" + why + "); use " +
                            std::string(AcceptedForms())};
}

}  // namespace

std::string HostPort(const std::string& host, uint16_t port) {
  // Any ':' marks IPv6: ("::1", 631) gives "[::1]:631" and ("printer", 9100) gives "printer:9100".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::optional<Endpoint> ParseEndpoint(std::string_view text, uint16_t defaultPort, std::string& why) {
  return HostAndPort(text, defaultPort, 1, why);
}

std::optional<Endpoint> ParseListenEndpoint(std::string_view text, std::string& why) {
  return HostAndPort(text, std::nullopt, 0, why);
}

std::string_view AcceptedForms() { return kAcceptedForms; }

ParsedTarget ParseTarget(std::string_view value) {
  constexpr std::string_view kTcp = "tcp://";
  constexpr std::string_view kCups = "cups:";
  std::string why;
  if (value.starts_with(kTcp)) {
    std::optional<Endpoint> at = ParseEndpoint(value.substr(kTcp.size()), kRawTcpPort, why);
    if (!at) return Invalid(value, why);
    return {TcpTarget{at->host, at->port}, ""};
  }
  if (value.starts_with(kCups)) {
    std::string_view rest = value.substr(kCups.size());
    // Everything before the first '@' is the queue, or the whole rest when there is none.
    std::string_view queue = rest.substr(0, rest.find('@'));
    if (queue.empty()) return Invalid(value, "the queue name is missing");
    if (!std::all_of(queue.begin(), queue.end(), IsQueueChar))
      return Invalid(value, "a queue name has no blanks and none of / \\ ? ' \" #");
    // No '@' means no server: the empty server with the IPP port.
    if (queue.size() == rest.size()) return {CupsTarget{std::string(queue), "", kIppPort}, ""};
    std::optional<Endpoint> at = ParseEndpoint(rest.substr(queue.size() + 1), kIppPort, why);
    if (!at) return Invalid(value, why);
    return {CupsTarget{std::string(queue), at->host, at->port}, ""};
  }
  // This must come before IsPath, which would take an empty value as a path because it has no ':'.
  if (value.empty()) return Invalid(value, "the setting is empty");
  if (IsPath(value)) return {DeviceTarget{std::string(value)}, ""};
  return Invalid(value, "not a path, and not one of the network forms");
}

}  // namespace kt7150
