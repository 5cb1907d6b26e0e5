// SPDX-License-Identifier: MIT
#include "core/cups_connection.h"

#include <sys/socket.h>
#include <sys/un.h>

#include "core/cups_library.h"
#include "core/device_io.h"
#include "core/tcp_link.h"

namespace kt7150 {
namespace {

// The kind of an IPP failure, for its failure number; the words are the server's.
std::error_code CodeFor(ipp_status_t status) {
  switch (status) {
    case IPP_STATUS_ERROR_NOT_FOUND: return std::make_error_code(std::errc::no_such_file_or_directory);
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return std::make_error_code(std::errc::permission_denied);
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE: return std::make_error_code(std::errc::host_unreachable);
    default: return std::make_error_code(std::errc::io_error);
  }
}

// libcups says "Host is down" whatever kept it from the server; a plain
// connection to the same place gets the system's own reason.
LinkError WhyUnreachable(const CupsServer& server, std::chrono::milliseconds stall) {
  LinkError error;
  if (!server.host.starts_with('/')) {
    TcpLink::Connect(server.host, static_cast<uint16_t>(server.port), stall, error);
    return error;
  }
  OwnedFd local(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  server.host.copy(address.sun_path, sizeof address.sun_path - 1);
  if (!local.IsOpen() || ::connect(local.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
    error.code = LastError();
  return error;
}

LinkError Unreachable(const CupsServer& server, std::chrono::milliseconds stall) {
  LinkError error = ServerError();
  if (error.code != std::errc::host_unreachable) return error;
  const LinkError cause = WhyUnreachable(server, stall);
  if (cause) error.code = cause.code;
  error.reason =
      "the print server cannot be reached (" + (cause ? LinkReason(cause, stall) : error.reason) + ")";
  return error;
}

const char* NoPassword(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

}  // namespace

void HttpClose::operator()(http_t* http) const { Cups().httpClose(http); }

CupsServer ServerOf(const CupsTarget& target) {
  if (!target.server.empty()) return {target.server, target.port};
  if (!LoadCups().functions) return {};
  return {Cups().cupsServer(), Cups().ippPort()};
}

Http ConnectToServer(const CupsServer& server, std::chrono::milliseconds stall, LinkError& error) {
  if (!LoadCups().functions) {
    error = {std::make_error_code(std::errc::no_such_file_or_directory), NotLoadedReason()};
    return nullptr;
  }
  Cups().cupsSetPasswordCB2(NoPassword, nullptr);
  Http http(Cups().httpConnect2(server.host.c_str(), server.port, nullptr, AF_UNSPEC, Cups().cupsEncryption(),
                                1, static_cast<int>(stall.count()), nullptr));
  if (!http) {
    error = Unreachable(server, stall);
    return nullptr;
  }
  Cups().httpSetTimeout(http.get(), std::chrono::duration<double>(stall).count(), nullptr, nullptr);
  return http;
}

LinkError ServerError() {
  const char* reason = Cups().cupsLastErrorString();
  return {CodeFor(Cups().cupsLastError()), reason ? reason : ""};
}

}  // namespace kt7150
