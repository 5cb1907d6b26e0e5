// SPDX-License-Identifier: MIT
#pragma once
// What a printer tells through its port without a byte being sent: the
// status lines of a parallel or USB printer as the kernel reads them
// (LPGETSTATUS), and the modem lines a serial printer drives.

#include <functional>
#include <string>
#include <system_error>

#include "core/serial_line.h"

namespace kt7150 {

// The kernel's answer to one status request on the open device; tests
// answer instead.
using StatusIoctl = std::function<std::error_code(int fd, unsigned long request, int& value)>;
std::error_code KernelStatusIoctl(int fd, unsigned long request, int& value);

struct PrinterLines {
  bool known = false;  // the device has such lines; a pseudo-terminal has none
  bool ready = false;
  std::string text;  // "paper out, offline (not selected)"; "ready"
};

// The parallel status byte: paper out, offline, error and busy. A busy
// printer is printing, and ready all the same.
PrinterLines ParallelStatus(int status);
// The modem lines: DSR is the printer powered and ready; on an RTS/CTS
// line, CTS off is the printer busy.
PrinterLines ModemStatus(bool dsr, bool cts, FlowControl flow);

// What the device's printer reports: its parallel status lines if it has
// them, else its modem lines, else nothing known.
PrinterLines ReadPrinterLines(int fd, FlowControl flow, const StatusIoctl& ioctl = KernelStatusIoctl);

}  // namespace kt7150
