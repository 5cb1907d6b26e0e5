// SPDX-License-Identifier: MIT
#include "core/advice.h"

namespace kt7150 {

std::string NetworkAdvice(std::error_code ec) {
  // A refusal means the host answered but nothing listens on that port, unlike the timeouts and
  // unreachable routes below, which point at a printer that is off or on another network.
  if (ec == std::errc::connection_refused)
    return "nothing takes connections on that port: is the printer switched on, and is its raw port 9100 "
           "(tcp://HOST:9100)?";
  if (ec == std::errc::timed_out || ec == std::errc::host_unreachable || ec == std::errc::network_unreachable)
    return "is the printer switched on and on this network? ping HOST answers when it is";
  return "";
}

std::string QueueAdvice(std::error_code ec) {
  // A missing file or directory is read as an unknown queue name; any other error gives "",
  // meaning there is no advice.
  if (ec == std::errc::no_such_file_or_directory)
    return "lpstat -p lists the queues of the print server; the port takes one as cups:QUEUE";
  if (ec == std::errc::host_unreachable || ec == std::errc::connection_refused)
    return "the print server is not running or cannot be reached: lpstat -r says whether it runs";
  return "";
}

std::string SettingAdvice() {
  return "kt7150-ports show lists each port's device, kt7150-ports set PORT DEVICE sets one";
}

}  // namespace kt7150
