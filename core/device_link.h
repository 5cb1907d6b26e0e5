// SPDX-License-Identifier: MIT
#pragma once
// A device file as a port's link: a port, a pseudo-terminal, a FIFO or a
// capture file.

#include <chrono>
#include <memory>
#include <string>

#include "core/device_io.h"
#include "core/port_link.h"
#include "core/printer_state.h"
#include "core/serial_line.h"

namespace kt7150 {

class DeviceLink final : public PortLink {
 public:
  // Runs on the new descriptor with the port's line.
  using Configure = std::error_code (*)(int fd, const LineSettings& line);

  static LinkName Name(const std::string& path);
  // When `configure` fails the device is closed again.
  static std::unique_ptr<DeviceLink> Open(const std::string& path, int flags, Configure configure,
                                          const LineSettings& line, std::chrono::milliseconds stall,
                                          const StatusIoctl& status, LinkError& error);
  ~DeviceLink() override { Abort(); }

  LinkError Write(std::string_view bytes) override;
  LinkError Finish(bool drain) override;
  // What is still queued would only lengthen a cut-off receipt, and a
  // terminal's close waits for its queue.
  void Abort() noexcept override;

 private:
  DeviceLink(OwnedFd file, std::string path, std::chrono::milliseconds stall, const StatusIoctl& status,
             FlowControl flow)
      : file_(std::move(file)), path_(std::move(path)), stall_(stall), status_(status), flow_(flow) {}

  std::string PrinterSays() const;

  OwnedFd file_;
  std::string path_;
  std::chrono::milliseconds stall_;
  StatusIoctl status_;
  FlowControl flow_;
};

}  // namespace kt7150
