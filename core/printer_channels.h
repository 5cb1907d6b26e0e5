// SPDX-License-Identifier: MIT
#pragma once
// The two ways a receipt leaves the machine, the parallel port and the
// serial line, as a job opens, writes and closes them; on Linux devices,
// network printers or CUPS queues.
//
// How the core reports failure, from the bottom up:
// - system calls (device_io.h, serial_line.h, printer_state.h): return a std::error_code, never throw
// - a setting parsed (ParseTarget, ParseEndpoint, LineKey::set): returns what is wrong, never throws
// - a device setting naming no printer (DeviceSetting): keeps its reason; Open refuses it, kInvalidArgument
// - a code page refused (CodePage, PortSettings::Page): throws std::invalid_argument naming the setting
// - a link (PortLink: device file, TCP connection, CUPS job): returns a LinkError, with the code, the
//   server's or a closer reason, the step that failed and what the printer itself reports
// - a channel (PortDevice, SerialComm, ParallelPort): throws ChannelError, carrying a Failure: a
//   FailureNumber, the source, a description naming the device, HOST:PORT or queue with the reason, and
//   the way out from advice.h; descriptions are written in the channels alone
// - the job (PrintReceipt), stopping at the first (pitchdemo): shows "Error " with it as details; lets
//   out what reading the settings and choosing the serial port throw, for the window's own display
// - the job, resuming after each (KT7150): lets nothing out; shows the last, told by the first, once the
//   caption is back, anything not a ChannelError becoming kInvalidArgument by "KT7150"

#include <string_view>

#include "core/serial_comm.h"

namespace kt7150 {

// One device, opened, written and closed within one receipt.
class Channel {
 public:
  virtual ~Channel() = default;
  virtual void Open() = 0;
  virtual void Write(std::string_view bytes) = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
};

// The serial component seen as a channel: open, write, close.
class SerialChannel final : public Channel {
 public:
  explicit SerialChannel(SerialControl& comm) : comm_(comm) {}
  void Open() override { comm_.SetPortOpen(true); }
  void Write(std::string_view bytes) override { comm_.Output(bytes); }
  void Close() override { comm_.SetPortOpen(false); }
  bool IsOpen() const override { return comm_.PortOpen(); }

 private:
  SerialControl& comm_;
};

}  // namespace kt7150
