// SPDX-License-Identifier: MIT
#include "core/serial_comm.h"

#include "core/quoted_if_blank.h"

namespace kt7150 {

namespace {

// "1 (COM1) and 2 (COM2)"
std::string CommPorts() {
  // Each serial entry of kPortNames in table order, joined by " and ", for the invalid port
  // message.
  std::string text;
  for (const PortName& port : kPortNames)
    if (port.Serial())
      text +=
          (text.empty() ? "" : " and ") + std::to_string(port.commPort) + " (" + std::string(port.name) + ")";
  return text;
}

}  // namespace

void SerialComm::SetCommPort(int16_t port) {
  // Both checks come before port_ is assigned, so a refused change leaves the current port in
  // place.
  if (device_.IsOpen())
    device_.Fail(kPortAlreadyOpen, "cannot change the port of " + std::string(port_->name) + " (" +
                                       QuotedIfBlank(device_.Path()) + "): port already open");
  const PortName* chosen = FindCommPort(port);
  if (!chosen)
    device_.Fail(kInvalidPortNumber,
                 "invalid port number " + std::to_string(port) + ": only " + CommPorts() + " have a device");
  port_ = chosen;
}

void SerialComm::SetPortOpen(bool open) {
  if (open)
    device_.Open(std::string(port_->name), &(ports_.*port_->setting), {true, false, true});
  else
    device_.Close(true);
}

}  // namespace kt7150
