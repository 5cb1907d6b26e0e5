// SPDX-License-Identifier: MIT
#pragma once
// A device file as a port's link: a port, a pseudo-terminal, a FIFO or a
// capture file.

#include <chrono>
#include <memory>
#include <string>

#include "core/advice.h"
#include "core/port_link.h"
#include "core/printer_state.h"
#include "core/serial_line.h"

namespace kt7150 {

// How a port's device is opened; each platform's link makes its own calls
// of it.
struct DeviceAccess {
  bool read = true;     // false: write-only, as a parallel port may want
  bool append = false;  // a capture file the port names keeps what it holds
  bool serial = false;  // the port's line (rate, format, flow control) is set on it
};

inline LinkName DeviceLinkName(const std::string& path) {
  return {path, "open", "write", "finish sending to", DeviceAdvice};
}
// A line that cannot be set closes the device again. A write makes no
// progress for `stall` at most; what is still queued when the link is
// aborted is thrown away.
std::unique_ptr<PortLink> OpenDeviceLink(const std::string& path, const DeviceAccess& access,
                                         const LineSettings& line, std::chrono::milliseconds stall,
                                         LinkError& error);

// What the printer behind a device reports with nothing sent to it: the
// device opened without waiting for paper or a carrier, its status lines
// read, and let go. `error` says why it could not be opened.
PrinterLines AskDevice(const std::string& path, FlowControl flow, LinkError& error);

}  // namespace kt7150
