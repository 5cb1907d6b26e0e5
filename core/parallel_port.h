// SPDX-License-Identifier: MIT
#pragma once
// The parallel port, as the print job opens, writes and closes it.

#include <chrono>
#include <string>
#include <string_view>

#include "core/behaviour.h"
#include "core/port_device.h"
#include "core/port_settings.h"
#include "core/printer_channels.h"

namespace kt7150 {

// Opens its port by name through its own copy of the settings, taken at construction, so later
// changes to the caller's settings do not reach it.
class ParallelPort final : public Channel {
 public:
  ParallelPort(std::string portName, ParallelAccess access, std::chrono::milliseconds stall,
               PortSettings ports)
      : portName_(std::move(portName)),
        access_(access),
        ports_(std::move(ports)),
        device_("KT7150", stall, OpenLink) {}

  void Open() override;
  void Write(std::string_view bytes) override { device_.Write(bytes); }
  // Never asks for a drain; a network link still waits for the printer as its Finish always does.
  void Close() override { device_.Close(false); }
  bool IsOpen() const override { return device_.IsOpen(); }

 private:
  std::string portName_;
  ParallelAccess access_;
  PortSettings ports_;
  PortDevice device_;
};

}  // namespace kt7150
