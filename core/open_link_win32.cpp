// SPDX-License-Identifier: MIT
#include "core/advice.h"
#include "core/open_link.h"
#include "core/port_target.h"
#include "core/tcp_link.h"

namespace kt7150 {

// Each alternative of the target fills `name` first, so that a failure to open still names what
// the setting pointed at.
OpenedLink OpenLink(const PortTarget& target, const LinkOptions& options) {
  OpenedLink opened;
  if (const auto* device = std::get_if<DeviceTarget>(&target)) {
    opened.name = DeviceLinkName(device->path);
    opened.link = OpenDeviceLink(device->path, options.access, options.line, options.stall, opened.error);
  } else if (const auto* tcp = std::get_if<TcpTarget>(&target)) {
    opened.name = TcpLinkName(tcp->host, tcp->port);
    opened.link = ConnectTcpLink(tcp->host, tcp->port, options.stall, opened.error);
  } else {
    const auto& queue = std::get<CupsTarget>(target);
    // A queue still gets a name, so the failure reads "cannot open cups:QUEUE", and its advice is
    // SettingAdvice() whatever the path or code.
    opened.name = {"cups:" + queue.queue, "open", "write", "finish sending to",
                   [](const std::string&, std::error_code) { return SettingAdvice(); }};
    // No link is made: PortDevice::Open sees not_supported, which NumberFor turns into
    // kDeviceIoError, with this reason naming the forms Windows takes.
    opened.error = {std::make_error_code(std::errc::not_supported),
                    "a CUPS queue is Linux's; on Windows use " + std::string(AcceptedForms())};
  }
  return opened;
}

}  // namespace kt7150
