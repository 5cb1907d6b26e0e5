// SPDX-License-Identifier: MIT
// kt7150-ports: finds the printer's device, shows and sets the ports of
// pitchdemo and KT7150, and prints a code page test receipt.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string_view>

#include "core/cups_queue.h"
#include "core/print_job.h"
#include "core/printer_channels.h"
#include "ports/device_check.h"
#include "ports/device_scan.h"
#include "ports/status.h"
#include "ports/test_receipt.h"
#include "settings/ports_file.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// The local print server answers at once or is not running.
constexpr std::chrono::milliseconds kQueueLimit = std::chrono::seconds(2);

constexpr const char* kDescription =
    "Finds the printer and sets up the ports LPT1, COM1 and COM2 of pitchdemo and KT7150.\n"
    "\n"
    "Commands:\n"
    "  list                  every device that may be a printer, whether you may open\n"
    "                        it, and when not, why and what to do\n"
    "  show                  each port's device, line settings and code page, and\n"
    "                        where each value comes from\n"
    "  set PORT DEVICE [KEY=VALUE ...]\n"
    "                        writes PORT's device and line settings into the settings\n"
    "                        file, keeping the rest; KEY is baud, data-bits, parity,\n"
    "                        stop-bits or flow\n"
    "  set codepage NAME     writes the code page into the settings file\n"
    "  test PORT             prints a code page test receipt on PORT\n"
    "  status [PORT]         whether each port's printer is there and what it reports,\n"
    "                        printing nothing; exits 0 when every port asked about is\n"
    "                        ready, 1 otherwise";

// A value from the settings cannot fake a line of what is printed.
std::string OneLine(const std::string& text) {
  return settings::ShownValue(QString::fromStdString(text)).toStdString();
}

int Fail(const std::string& message, int code = kFailed) {
  std::cerr << "kt7150-ports: " << message << "\n";
  return code;
}

const kt7150::PortName* FindPort(const QString& name) { return kt7150::FindPortName(name.toStdString()); }

// Each port whose device would take receipts elsewhere than to a printer.
void WarnOfPorts(const kt7150::PortSettings& settings, const std::string& root) {
  for (const kt7150::PortName& port : kt7150::kPortNames) {
    const ports::DeviceCheck check = ports::CheckDevice(settings.Find(port.name)->device.Text(), root);
    if (!check.warning.empty())
      std::cout << "Warning: " << port.name << " is set to " << OneLine(check.warning) << "\n";
  }
}

int List(const std::string& root) {
  const ports::Scan scan = ports::ScanDevices(root);
  const std::vector<std::string> consoles = ports::ConsoleDevices(root);
  for (const ports::FoundDevice& device : scan.devices) {
    const std::string shown = "/" + std::filesystem::path(device.path).lexically_relative(root).string();
    const bool console = std::find(consoles.begin(), consoles.end(), shown) != consoles.end();
    std::cout << device.path << "  " << device.kind << (device.model.empty() ? "" : " (" + device.model + ")")
              << "  "
              << (console          ? "the kernel's console"
                  : device.mayOpen ? "ok"
                                   : "cannot open: " + device.reason)
              << "\n";
    if (console) std::cout << "    " << ports::ConsoleWarning(shown) << "\n";
    if (!device.holders.empty()) {
      std::cout << "    in use by";
      for (const std::string& holder : device.holders) std::cout << " " << holder;
      std::cout << "\n";
    }
    for (const std::string& advice : device.advice) std::cout << "    " << advice << "\n";
  }
  if (scan.devices.empty())
    std::cout << "No device that may be a printer. Plug the printer in and run dmesg | tail to see what it "
                 "became.\n";
  for (const std::string& taker : scan.takers)
    std::cout << "Note: " << taker
              << " is running; it takes USB serial adapters for braille displays. If an "
                 "adapter vanishes or is busy: sudo apt remove brltty, then plug it in again.\n";
  for (const kt7150::RawQueue& queue : kt7150::RawQueues(kQueueLimit))
    std::cout << "cups:" << queue.name << "  raw CUPS queue, to " << queue.deviceUri
              << ": a port set to cups:" << queue.name << " prints there\n";
  // What was found stands even when the settings cannot be read.
  try {
    WarnOfPorts(settings::ReadPortSettings(), root);
  } catch (const std::exception& e) {
    std::cout << "Note: the ports' settings cannot be read: " << e.what() << "\n";
  }
  return 0;
}

// What a job would refuse of a value, or what would take its receipts
// elsewhere; "" for a value that is fine.
std::string Flag(const settings::ResolvedPorts& resolved, const settings::PortKey& key,
                 const std::string& root) {
  if (key.port.empty()) {
    try {
      resolved.ports.Page();
    } catch (const std::exception& e) {
      return std::string("not valid, a job refuses it: ") + e.what();
    }
    return "";
  }
  if (key.field != kt7150::kDeviceField) return "";
  return ports::CheckDevice(settings::ValueOf(resolved.ports, key).toStdString(), root).warning;
}

std::string OriginText(settings::Origin origin, const settings::PortKey& key) {
  if (origin == settings::Origin::Environment) return "environment: " + std::string(kt7150::VariableOf(key));
  if (origin == settings::Origin::File) return "file";
  return key.port.empty() ? "default: the locale's" : "default";
}

// With `only`, the keys of that port alone; "" for the code page.
int Show(const settings::ResolvedPorts& resolved, const std::string& root,
         const std::optional<std::string>& only = std::nullopt) {
  std::cout << "Settings file: " << resolved.file.toStdString() << (resolved.fileExists ? "" : " (not there)")
            << "\n";
  for (const settings::PortKey& key : settings::PortKeys()) {
    if (only && key.port != *only) continue;
    QString value = settings::ValueOf(resolved.ports, key);
    const std::string flag = Flag(resolved, key, root);
    if (key.port.empty() && value.isEmpty() && flag.empty())
      value = QString::fromStdString(resolved.ports.Page().Name());
    std::cout << settings::ShownKey(key).leftJustified(18).toStdString()
              << settings::ShownValue(value).leftJustified(24).toStdString() << "  "
              << OriginText(resolved.origins.at(key), key) << "\n";
    if (!flag.empty()) std::cout << "  ! " << OneLine(flag) << "\n";
  }
  return 0;
}

// After a set: the port's values as they now stand, and a variable that
// hides the one set.
void ShowSet(const kt7150::SettingKey& key, const std::string& root) {
  const settings::ResolvedPorts resolved = settings::ResolvePorts();
  Show(resolved, root, key.port);
  if (resolved.origins.at(key) == settings::Origin::Environment)
    std::cout << "Note: " << kt7150::VariableOf(key) << " is set, and wins over the file while it is.\n";
}

int SetCodePage(const QString& name, const std::string& root) {
  settings::WritePort({}, {{kt7150::kCodePageField, name}});
  ShowSet({"", kt7150::kCodePageField}, root);
  return 0;
}

int Set(const QStringList& args, const std::string& root) {
  if (args.size() == 2 && args[0] == "codepage") return SetCodePage(args[1], root);
  if (args.size() < 2) return Fail("set needs a port and a device: set PORT DEVICE [KEY=VALUE ...]", kUsage);
  const kt7150::PortName* port = FindPort(args[0]);
  if (!port) return Fail("no port " + args[0].toStdString() + "; the ports are LPT1, COM1 and COM2", kUsage);
  std::vector<std::pair<QString, QString>> values{{kt7150::kDeviceField, args[1]}};
  for (const QString& arg : args.mid(2)) {
    const qsizetype eq = arg.indexOf('=');
    if (eq <= 0) return Fail("\"" + arg.toStdString() + "\" is not KEY=VALUE, e.g. baud=19200", kUsage);
    values.emplace_back(arg.left(eq), arg.mid(eq + 1));
  }
  const ports::DeviceCheck check = ports::CheckDevice(args[1].toStdString(), root);
  if (check.refused) return Fail(check.warning, kUsage);
  settings::WritePort(args[0], values);
  if (!check.warning.empty()) std::cerr << "kt7150-ports: warning: " << OneLine(check.warning) << "\n";
  ShowSet({std::string(port->name), kt7150::kDeviceField}, root);
  return 0;
}

int Test(const QString& name) {
  const kt7150::PortName* port = FindPort(name);
  if (!port) return Fail("no port " + name.toStdString() + "; the ports are LPT1, COM1 and COM2", kUsage);
  const kt7150::PortSettings settings = settings::ReadPortSettings();
  const kt7150::PortSetting& setting = *settings.Find(port->name);
  const kt7150::CodePage page = settings.Page();
  std::string title = page.Name() + "  " + std::string(port->name);
  if (port->serial) title += " " + kt7150::LineText(setting.line);
  const ports::TestReceipt receipt = ports::CodePageTest(title, page);
  const auto pieces = [&] { return std::vector<kt7150::Piece>{{receipt.bytes}}; };
  if (port->serial) {
    kt7150::SerialComm comm(settings, "kt7150-ports");
    comm.SetCommPort(static_cast<int16_t>(port->name.back() - '0'));
    kt7150::SerialChannel channel(comm);
    kt7150::SendStopping(channel, pieces);
  } else {
    const std::unique_ptr<kt7150::Channel> channel =
        kt7150::JobDevices{}.parallel(std::string(port->name), kt7150::ParallelAccess::WriteOnly, settings);
    kt7150::SendStopping(*channel, pieces);
  }
  std::cout << "Sent to " << port->name << " (" << OneLine(setting.device.Text())
            << "). Each byte should print as " << page.Name() << " has it:\n\n"
            << receipt.table;
  return 0;
}

int Status(const QStringList& args, const std::string& root) {
  const kt7150::PortName* only = args.isEmpty() ? nullptr : FindPort(args[0]);
  if (!args.isEmpty() && !only)
    return Fail("no port " + args[0].toStdString() + "; the ports are LPT1, COM1 and COM2", kUsage);
  const kt7150::PortSettings settings = settings::ReadPortSettings();
  bool ready = true;
  for (const kt7150::PortName& port : kt7150::kPortNames) {
    if (only && only != &port) continue;
    const ports::PortStatus status = ports::StatusOf(*settings.Find(port.name), kt7150::kStallTimeout, root);
    std::cout << port.name << "  " << (status.ready ? "ready" : "not ready") << "  " << OneLine(status.text)
              << "\n";
    for (const std::string& advice : status.advice) std::cout << "    " << OneLine(advice) << "\n";
    ready = ready && status.ready;
  }
  return ready ? 0 : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kt7150-ports");
  QCoreApplication::setApplicationVersion(KT7150_VERSION);

  QCommandLineParser parser;
  parser.setApplicationDescription(kDescription);
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addPositionalArgument("command", "list, show, set, test or status", "command [arguments]");
  const QCommandLineOption root(
      "root", "With list, show, set and status: looks under DIR instead of /, for tests.", "DIR", "/");
  parser.addOption(root);
  if (!parser.parse(QCoreApplication::arguments()))
    return Fail(parser.errorText().toStdString() + " (see --help)", kUsage);
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();

  const QStringList args = parser.positionalArguments();
  const QString command = args.value(0);
  if (parser.isSet(root) && command == "test")
    return Fail("--root goes with list, show, set and status only", kUsage);
  const std::string rootDir = parser.value(root).toStdString();
  const qsizetype operands = args.size() - 1;
  try {
    if (command == "list" && operands == 0) return List(rootDir);
    if (command == "show" && operands == 0) return Show(settings::ResolvePorts(), rootDir);
    if (command == "set") return Set(args.mid(1), rootDir);
    if (command == "test" && operands == 1) return Test(args[1]);
    if (command == "status" && operands <= 1) return Status(args.mid(1), rootDir);
  } catch (const kt7150::ChannelError& e) {
    return Fail(std::string(e.what()) + "\n(kt7150-ports list says which devices you may open, and why not)");
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  if (command.isEmpty()) return Fail("no command: list, show, set, test or status (see --help)", kUsage);
  return Fail("\"" + args.join(' ').toStdString() +
                  "\" is not a command: list, show, set PORT DEVICE "
                  "[KEY=VALUE ...], test PORT or status [PORT] (see --help)",
              kUsage);
}
