// SPDX-License-Identifier: MIT
// status on Windows: a device is opened and its modem lines read; a CUPS
// queue is Linux's.
#include "core/advice.h"
#include "core/open_link.h"
#include "ports/status_parts.h"

namespace ports {

PortStatus DeviceStatus(const std::string& path, const kt7150::LineSettings& line, const std::string&) {
  return Opened(path, line);
}

// The link says why there is none here.
PortStatus QueueStatus(const kt7150::CupsTarget& target, std::chrono::milliseconds) {
  const kt7150::OpenedLink opened = kt7150::OpenLink(target, {});
  return Failed("cannot ask about " + opened.name.path + ": " + Reason(opened.error), kt7150::SettingAdvice(),
                Readiness::CannotAsk);
}

}  // namespace ports
