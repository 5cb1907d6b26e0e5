// SPDX-License-Identifier: MIT
#include "core/serial_comm.h"

#include <fcntl.h>

#include "core/quoted_if_blank.h"

namespace kt7150 {

void SerialComm::SetCommPort(int16_t port) {
  if (device_.IsOpen())
    device_.Fail(kPortAlreadyOpen, "cannot change the port of COM" + std::to_string(port_) + " (" +
                                       QuotedIfBlank(device_.Path()) + "): port already open");
  if (port != 1 && port != 2)
    device_.Fail(kInvalidPortNumber, "invalid port number " + std::to_string(port) +
                                         ": only 1 (COM1) and 2 (COM2) have a device");
  port_ = port;
}

void SerialComm::SetPortOpen(bool open) {
  const std::string name = "COM" + std::to_string(port_);
  if (open)
    device_.Open(name, ports_.Find(name), O_RDWR | O_NONBLOCK, ConfigureSerialLine);
  else
    device_.Close(true);
}

}  // namespace kt7150
