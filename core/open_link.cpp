// SPDX-License-Identifier: MIT
#include "core/open_link.h"

#include "core/cups_link.h"
#include "core/printer_links.h"
#include "core/tcp_link.h"

namespace kt7150 {

// Each alternative of the target fills `name` before anything can fail, so that PortDevice can
// name the device, host or queue in a failure even when no link was made.
OpenedLink OpenLink(const PortTarget& target, const LinkOptions& options) {
  OpenedLink opened;
  if (const auto* device = std::get_if<DeviceTarget>(&target)) {
    opened.name = DeviceLinkName(device->path);
    // A refused check returns before the device is opened, with `link` left null and the check's
    // error kept.
    if ((opened.error = CheckPrinterLink(device->path))) return opened;
    opened.link = OpenDeviceLink(device->path, options.access, options.line, options.stall, opened.error);
  } else if (const auto* tcp = std::get_if<TcpTarget>(&target)) {
    opened.name = TcpLinkName(tcp->host, tcp->port);
    opened.link = ConnectTcpLink(tcp->host, tcp->port, options.stall, opened.error);
  } else {
    // Taken for a target that is neither a device nor TCP; std::get throws std::bad_variant_access
    // if it holds no CupsTarget either.
    const auto& queue = std::get<CupsTarget>(target);
    opened.name = CupsLink::Name(queue);
    opened.link = CupsLink::Create(queue, options.stall, opened.error);
  }
  return opened;
}

}  // namespace kt7150
