// SPDX-License-Identifier: MIT
#include "ports/printer_commands.h"

#include <algorithm>
#include <iostream>

#include "core/port_values.h"
#include "core/print_job.h"
#include "ports/commands.h"
#include "ports/status.h"
#include "ports/test_receipt.h"

namespace ports {

std::string OneLine(const std::string& text) {
  // Windows' paths are full of backslashes; Linux's hardly have one.
#ifdef _WIN32
  return kt7150::ShownValue(text, kt7150::Backslash::Kept);
#else
  return kt7150::ShownValue(text);
#endif
}

int TestPort(const kt7150::PortName& port, const kt7150::PortSettings& settings) {
  // The pointer to member `port.setting` picks this port's PortSetting out of the settings.
  const kt7150::PortSetting& setting = settings.*port.setting;
  const kt7150::CodePage page = settings.Page();
  std::string title = page.Name() + "  " + std::string(port.name);
  // A serial port's title also carries its line settings, so the receipt shows how it was sent.
  if (port.Serial()) title += " " + kt7150::LineText(setting.line);
  const TestReceipt receipt = CodePageTest(title, page);
  // The receipt's bytes go out as one piece. The expected table is printed only after SendStopping
  // returns.
  const auto pieces = [&] { return std::vector<kt7150::Piece>{{receipt.bytes}}; };
  kt7150::SendStopping(*kt7150::PortChannel(port, settings, "kt7150-ports"), pieces);
  std::cout << "Sent to " << port.name << " (" << OneLine(setting.device.Text())
            << "). Each byte should print as " << page.Name() << " has it:\n\n"
            << receipt.table;
  return 0;
}

// Read as a script would: the worst answer of the ports asked about.
int ReportStatus(const kt7150::PortName* only, const kt7150::PortSettings& settings,
                 const std::string& root) {
  // std::max works because Readiness is ordered from best to worst. For example, one NotReady port
  // and one CannotAsk port give CannotAsk, so the exit is kCannotAsk.
  Readiness worst = Readiness::Ready;
  for (const kt7150::PortName& port : kt7150::kPortNames) {
    // `only` is compared by address, so it must point into kPortNames, as FindPortName's result
    // does.
    if (only && only != &port) continue;
    const PortStatus status = StatusOf(settings.*port.setting, kt7150::kStallTimeout, root);
    const bool ready = status.readiness == Readiness::Ready;
    std::cout << port.name << "  " << (ready ? "ready" : "not ready") << "  " << OneLine(status.text) << "\n";
    for (const std::string& advice : status.advice) std::cout << "    " << OneLine(advice) << "\n";
    worst = std::max(worst, status.readiness);
  }
  switch (worst) {
    case Readiness::Ready: return 0;
    case Readiness::NotReady: return kFailed;
    case Readiness::CannotAsk: return kCannotAsk;
  }
  return kCannotAsk;
}

}  // namespace ports
