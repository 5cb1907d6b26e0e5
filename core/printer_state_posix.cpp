// SPDX-License-Identifier: MIT
#include "core/printer_state.h"

#include <linux/lp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <vector>

#include "core/device_io.h"
#include "core/system_calls.h"

namespace kt7150 {
namespace {

// Puts ", " between parts and nothing before the first, so {"paper out", "error"} gives "paper
// out, error" and no parts gives "".
std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
  return text;
}

}  // namespace

// Returns an empty error code on success, else whatever LastError gives right after the failed
// call.
std::error_code KernelStatusIoctl(int fd, unsigned long request, int& value) {
  if (System().ioctl(fd, request, &value) < 0) return LastError();
  return {};
}

PrinterLines ParallelStatus(int status) {
  // Select, not-error and not-busy are high when all is well.
  std::vector<std::string> problems;
  if (status & LP_POUTPA) problems.push_back("paper out");
  if (!(status & LP_PSELECD)) problems.push_back("offline (not selected)");
  if (!(status & LP_PERRORP)) problems.push_back("error");
  const bool ready = problems.empty();
  // Busy is added only after ready is fixed, so a busy printer stays ready though its text reads
  // "busy". The bit is inverted: clear means busy. The text is "ready" only when no problem at all
  // was found.
  if (!(status & LP_PBUSY)) problems.push_back("busy");
  return {true, ready, problems.empty() ? "ready" : Joined(problems)};
}

PrinterLines ReadPrinterLines(int fd, FlowControl flow, const StatusIoctl& ioctl) {
  int value = 0;
  // The parallel lines are asked first. A device refusing LPGETSTATUS falls back to its modem
  // lines, and one refusing both gives a default PrinterLines with known false.
  if (!ioctl(fd, LPGETSTATUS, value)) return ParallelStatus(value);
  if (!ioctl(fd, TIOCMGET, value)) return ModemStatus(value & TIOCM_DSR, value & TIOCM_CTS, flow);
  return {};
}

}  // namespace kt7150
