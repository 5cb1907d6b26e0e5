// SPDX-License-Identifier: MIT
#pragma once
// The serial component each window prints through.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/port_device.h"
#include "core/port_settings.h"

namespace kt7150 {

// What the print job uses of the serial component on each window.
class SerialControl {
 public:
  virtual ~SerialControl() = default;
  virtual int16_t CommPort() const = 0;
  virtual void SetCommPort(int16_t port) = 0;  // 1 is COM1, 2 is COM2
  virtual bool PortOpen() const = 0;
  virtual void SetPortOpen(bool open) = 0;  // closing sends everything first
  virtual void Output(std::string_view bytes) = 0;
  // The devices and lines of COM1 and COM2, from the next open on.
  virtual void SetPorts(const PortSettings& ports) = 0;
};

// The serial component: raw, so every byte leaves as it is, on the port's
// line; by default 9600 baud, 8 data bits, no parity, 1 stop bit, no
// handshaking. Until SetPorts, the ports are those it was made with.
class SerialComm final : public SerialControl {
 public:
  explicit SerialComm(PortSettings ports, std::string source = "MSComm1",
                      std::chrono::milliseconds stall = kStallTimeout)
      : ports_(std::move(ports)), device_(std::move(source), stall, OpenLink) {}

  int16_t CommPort() const override { return port_->commPort; }
  void SetCommPort(int16_t port) override;
  bool PortOpen() const override { return device_.IsOpen(); }
  void SetPortOpen(bool open) override;
  void Output(std::string_view bytes) override { device_.Write(bytes); }
  void SetPorts(const PortSettings& ports) override { ports_ = ports; }

 private:
  const PortName* port_ = FindCommPort(1);
  PortSettings ports_;
  PortDevice device_;
};

}  // namespace kt7150
