// SPDX-License-Identifier: MIT
// The way out of a device failure on Windows: Device Manager, the port in
// use.
#include <system_error>

#include "core/advice.h"

namespace kt7150 {

std::string DeviceAdvice(const std::string&, std::error_code ec) {
  if (ec == std::errc::no_such_file_or_directory)
    return "no such port here: Device Manager lists this computer's ports under Ports (COM & LPT), "
           "kt7150-ports set PORT DEVICE picks one";
  // A port takes one program at a time; Windows says so as access denied.
  if (ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy)
    return "another program has the port open: close it first";
  if (ec == std::errc::no_such_device || ec == std::errc::inappropriate_io_control_operation)
    return "nothing answers behind it: an adapter unplugged, or a port Device Manager shows with a warning";
  return "";
}

}  // namespace kt7150
