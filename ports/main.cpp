// SPDX-License-Identifier: MIT
// kt7150-ports: finds the printer's device, shows and sets the ports of
// pitchdemo and KT7150, and prints a code page test receipt.
// The commands' table, test and status are ports/commands.h's and
// ports/printer_commands.h's, which kt7150-ports.exe reads too.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>

#include "command_line/qt_parser.h"
#include "core/advice.h"
#include "core/codepage.h"
#include "core/cups_queue.h"
#include "core/device_io.h"
#include "core/version.h"
#include "ports/commands.h"
#include "ports/device_check.h"
#include "ports/device_scan.h"
#include "ports/printer_commands.h"
#include "settings/ports_file.h"

namespace {

using ports::Fail;
using ports::kUsage;
// The local print server answers at once or is not running.
constexpr std::chrono::milliseconds kQueueLimit = std::chrono::seconds(2);

// A value from the settings cannot fake a line of what is printed.
using ports::OneLine;

// Each port whose device would take receipts elsewhere than to a printer.
void WarnOfPorts(const kt7150::PortSettings& settings, const std::string& root) {
  // port.setting is a pointer to the port's member of PortSettings. Only ports whose check gives a
  // warning are printed.
  for (const kt7150::PortName& port : kt7150::kPortNames) {
    const ports::DeviceCheck check = ports::CheckDevice((settings.*port.setting).device.Text(), root);
    if (!check.warning.empty())
      std::cout << "Warning: " << port.name << "'s device " << OneLine(check.warning) << "\n";
  }
}

int List(const std::string& root) {
  const ports::Scan scan = ports::ScanDevices(root);
  const std::vector<std::string> consoles = ports::ConsoleDevices(root);
  for (const ports::FoundDevice& device : scan.devices) {
    // The path relative to root with a leading "/", so it compares with ConsoleDevices' /dev names
    // under a test root too: root "/tmp/t" and "/tmp/t/dev/ttyS0" give "/dev/ttyS0".
    const std::string shown = "/" + std::filesystem::path(device.path).lexically_relative(root).string();
    // A console device shows "the kernel's console" in place of ok or the open error, whatever the
    // open gave.
    const bool console = std::find(consoles.begin(), consoles.end(), shown) != consoles.end();
    // A device's name and ID, and a program's name, are anyone's to choose.
    std::cout << OneLine(device.path) << "  " << device.kind
              << (device.model.empty() ? "" : " (" + OneLine(device.model) + ")") << "  "
              << (console          ? "the kernel's console"
                  : device.mayOpen ? "ok"
                                   : "cannot open: " + device.reason)
              << "\n";
    if (console) std::cout << "    " << OneLine(ports::ConsoleWarning(shown)) << "\n";
    if (!device.holders.empty()) {
      std::cout << "    in use by";
      for (const std::string& holder : device.holders) std::cout << " " << OneLine(holder);
      std::cout << "\n";
    }
    for (const std::string& advice : device.advice) std::cout << "    " << OneLine(advice) << "\n";
  }
  // Printed only when no pattern matched, after all device lines.
  if (scan.devices.empty())
    std::cout << "No device that may be a printer. Plug the printer in and run dmesg | tail to see what it "
                 "became.\n";
  // Each brltty process in the scan gets this note, whether or not it holds a device found.
  for (const std::string& taker : scan.takers)
    std::cout << "Note: " << OneLine(taker)
              << " is running; it takes USB serial adapters for braille displays. If an "
                 "adapter vanishes or is busy: "
              << kt7150::AsAdmin("apt remove brltty") << ", then plug it in again.\n";
  // The print server names its queues and their devices as it likes.
  for (const kt7150::PortQueue& queue : kt7150::PortQueues(kQueueLimit)) {
    const std::string name = OneLine(queue.name);
    std::cout << "cups:" << name
              << (queue.driver ? "  KT7150 driver CUPS queue, to " : "  raw CUPS queue, to ")
              << OneLine(queue.deviceUri) << ": a port set to cups:" << name << " prints there"
              << (queue.driver ? ", and so does lp -d " + name + " FILE" : "") << "\n";
  }
  // What was found stands even when the settings cannot be read.
  try {
    // The settings are read last, so a settings error still leaves the device and queue lines
    // printed. It turns into a note, and list still returns 0.
    WarnOfPorts(settings::ResolvePorts(QString::fromStdString(root)).ports, root);
  } catch (const std::exception& e) {
    std::cout << "Note: the ports' settings cannot be read: " << e.what() << "\n";
  }
  // list always succeeds; problems appear as lines of output, not as its status.
  return 0;
}

// What a job would refuse of a value, or what would take its receipts
// elsewhere; "" for a value that is fine.
std::string Flag(const settings::ResolvedPorts& resolved, const settings::PortKey& key,
                 const std::string& root) {
  // The key with an empty port is the code page: it is flagged only when Page() throws.
  if (key.port.empty()) {
    try {
      resolved.ports.Page();
    } catch (const std::exception& e) {
      return std::string("not valid, a job refuses it: ") + e.what();
    }
    return "";
  }
  // Of a port's fields, only the device is checked; every other field is never flagged.
  if (key.field != kt7150::kDeviceField) return "";
  return ports::CheckDevice(settings::ValueOf(resolved.ports, key).toStdString(), root).warning;
}

std::string OriginText(settings::Origin origin, const settings::PortKey& key) {
  // Environment origins name their variable; other non-default origins use OriginName.
  if (origin == settings::Origin::Environment) return "environment: " + std::string(kt7150::VariableOf(key));
  if (origin != settings::Origin::Default) return settings::OriginName(origin);
  if (!key.port.empty()) return "default";
  // The code page's default comes from the locale. An empty locale name is shown as "C", and
  // byLanguage picks which of the two wordings applies.
  const kt7150::LocaleCodePage locale = kt7150::LocalePage();
  const std::string from = "default: from the locale " + OneLine(locale.locale.empty() ? "C" : locale.locale);
  return locale.byLanguage ? from + ", Windows' page for its language" : from + ", its codeset";
}

// With `only`, the keys of that port alone; "" for the code page.
int Show(const settings::ResolvedPorts& resolved, const std::string& root,
         const std::optional<std::string>& only = std::nullopt) {
  // Both settings files are named first, with "(not there)" when absent, before the keys.
  std::cout << "User's file: " << OneLine(resolved.file.toStdString())
            << (resolved.fileExists ? "" : " (not there)") << "\n"
            << "System's file: " << OneLine(resolved.systemFile.toStdString())
            << (resolved.systemFileExists ? "" : " (not there)") << "\n";
  for (const settings::PortKey& key : settings::PortKeys()) {
    // With only set, keys of other ports are skipped, and so is the code page, whose port is "".
    if (only && key.port != *only) continue;
    QString value = settings::ValueOf(resolved.ports, key);
    const std::string flag = Flag(resolved, key, root);
    // An empty code page with no flag shows the page Page() actually chooses. An invalid one keeps
    // its text, because Page() would throw.
    if (key.port.empty() && value.isEmpty() && flag.empty())
      value = QString::fromStdString(resolved.ports.Page().Name());
    // Key and value columns are padded to 18 and 24. leftJustified pads without cutting, so a
    // longer value pushes the origin column right.
    std::cout << settings::ShownKey(key).leftJustified(18).toStdString()
              << settings::ShownValue(value).leftJustified(24).toStdString() << "  "
              << OriginText(resolved.origins.at(key), key) << "\n";
    if (!flag.empty()) std::cout << "  ! " << OneLine(flag) << "\n";
  }
  return 0;
}

// Where a set writes: the user's file, or with --system every account's.
struct Target {
  std::string root;
  bool system = false;
  // With --system the file is found under root. The user's file does not depend on root.
  QString File() const {
    return system ? settings::SystemPortsFile(QString::fromStdString(root)) : settings::PortsFile();
  }
};

// After a set: the port's values as they now stand, and what hides the one
// set.
void ShowSet(const kt7150::SettingKey& key, const Target& target) {
  // Settings are resolved again after the write, so the lines shown are the values as they now
  // stand.
  const settings::ResolvedPorts resolved = settings::ResolvePorts(QString::fromStdString(target.root));
  Show(resolved, target.root, key.port);
  const settings::Origin origin = resolved.origins.at(key);
  // An environment variable hides a file's value, and under --system the user's own file hides the
  // system's value for this account. Each case gets a note.
  if (origin == settings::Origin::Environment)
    std::cout << "Note: " << kt7150::VariableOf(key) << " is set, and wins over the files while it is.\n";
  else if (target.system && origin == settings::Origin::File)
    std::cout << "Note: your own file sets " << settings::ShownKey(key).toStdString()
              << " too, and wins over the system's file for you.\n";
}

// Writes `values` into `port`'s section of the target's file.
void Write(const QString& port, const std::vector<std::pair<QString, QString>>& values,
           const Target& target) {
  // Messages from WritePort while it waits are sent to standard error, keeping standard output for
  // the values shown.
  const auto waiting = [](const QString& what) {
    std::cerr << "kt7150-ports: " << what.toStdString() << "\n";
  };
  try {
    settings::WritePort(port, values, target.File(), waiting);
  } catch (const std::runtime_error& e) {
    // Only a failed --system write by an account other than root gets the sudo hint; any other
    // failure is rethrown unchanged. Errors not derived from std::runtime_error pass through
    // untouched.
    if (!target.system || ::geteuid() == 0) throw;
    throw std::runtime_error(std::string(e.what()) +
                             "\n(the system's file is root's to write: sudo kt7150-ports " +
                             "set --system ...)");
  }
}

int SetCodePage(const std::string& name, const Target& target) {
  // An empty port name stands for the code page's place in the file.
  Write({}, {{kt7150::kCodePageField, QString::fromStdString(name)}}, target);
  ShowSet({"", kt7150::kCodePageField}, target);
  return 0;
}

using Operands = std::vector<std::string>;

int Set(const Operands& args, const Target& target) {
  // The codepage form is taken only with exactly two operands. "set codepage NAME more" falls
  // through to the port lookup and fails there, unless a port has that name.
  if (args.size() == 2 && args[0] == kt7150::kCodePageField) return SetCodePage(args[1], target);
  const kt7150::PortName* port = kt7150::FindPortName(args[0]);
  if (!port) return ports::NoSuchPort(args[0]);
  // The device goes first, then the KEY=VALUE pairs in the order given. UsageError has already
  // ensured at least two operands.
  std::vector<std::pair<std::string, std::string>> given{{kt7150::kDeviceField, args[1]}};
  if (const std::string error = ports::KeyValues({args.begin() + 2, args.end()}, given); !error.empty())
    return Fail(error, kUsage);
  std::vector<std::pair<QString, QString>> values;
  for (const auto& [key, value] : given)
    values.emplace_back(QString::fromStdString(key), QString::fromStdString(value));
  const ports::DeviceCheck check = ports::CheckDevice(args[1], target.root);
  // A refused device stops set before anything is written. Any other warning is written anyway and
  // reported after the write.
  if (check.refused) return Fail(check.warning, kUsage);
  Write(QString::fromStdString(args[0]), values, target);
  if (!check.warning.empty()) std::cerr << "kt7150-ports: warning: " << OneLine(check.warning) << "\n";
  ShowSet({std::string(port->name), kt7150::kDeviceField}, target);
  return 0;
}

int Test(const std::string& name, const std::string& root) {
  const kt7150::PortName* port = kt7150::FindPortName(name);
  if (!port) return ports::NoSuchPort(name);
  // FindPortName fails with a message listing the ports before any settings are read.
  return ports::TestPort(*port, settings::ResolvePorts(QString::fromStdString(root)).ports);
}

int Status(const Operands& args, const std::string& root) {
  // No operand asks about every port; a name that is no port's ends with kUsage before the
  // settings are read.
  const kt7150::PortName* only = args.empty() ? nullptr : kt7150::FindPortName(args[0]);
  if (!args.empty() && !only) return ports::NoSuchPort(args[0]);
  kt7150::PortSettings settings;
  try {
    settings = settings::ResolvePorts(QString::fromStdString(root)).ports;
  } catch (const std::exception& e) {
    // Settings that cannot be read exit with kCannotAsk (2), the same status status gives for a
    // port it could not ask.
    return Fail(e.what(), ports::kCannotAsk);
  }
  return ports::ReportStatus(only, settings, root);
}

// What a command is given besides its name.
struct Call {
  Operands operands;
  std::string root;
  bool system = false;  // --system
};

// The switch covers each CommandName. The final return is reached only for a value outside the
// enum. Test's operands[0] is present because UsageError required exactly one operand.
int Run(const ports::Command& command, const Call& call) {
  switch (command.id) {
    case ports::CommandName::List: return List(call.root);
    case ports::CommandName::Show:
      return Show(settings::ResolvePorts(QString::fromStdString(call.root)), call.root);
    case ports::CommandName::Set: return Set(call.operands, {call.root, call.system});
    case ports::CommandName::Test: return Test(call.operands[0], call.root);
    case ports::CommandName::Status: return Status(call.operands, call.root);
  }
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kt7150-ports");
  QCoreApplication::setApplicationVersion(kt7150::kVersion);

  QCommandLineParser parser;
  // The description is built from kCommands before parsing, so --help lists each command with its
  // help for this platform.
  parser.setApplicationDescription(QString::fromStdString(ports::Description()));
  // Not addHelpOption(): its --help-all adds Qt's own options, which this
  // program does not take.
  command_line::AddTo(parser, {command_line::HelpOption()}, {ports::CommandOperand()});
  parser.addVersionOption();
  const command_line::Option& rootOption = ports::kRootOption;
  QCommandLineOption root(
      QString::fromStdString(rootOption.names.front()), QString::fromStdString(rootOption.description),
      QString::fromStdString(rootOption.valueName), QString::fromStdString(rootOption.defaultValue));
  // --root is accepted but left out of --help.
  root.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(root);
  command_line::AddTo(parser, {ports::kSystemOption}, {});
  // parse() returns false instead of exiting, so an unknown option gets the tool's own message and
  // status 2.
  if (!parser.parse(QCoreApplication::arguments()))
    return Fail(parser.errorText().toStdString() + " (see --help)", kUsage);
  // showHelp(0) and showVersion() end the process, so neither goes on to the command checks.
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();

  const QStringList args = parser.positionalArguments();
  const bool system = parser.isSet("system");
  std::vector<std::string> given;
  for (const QString& arg : args) given.push_back(arg.toStdString());
  // UsageError must pass before FindCommand's result is dereferenced below: it has checked that
  // the name is a command and the operand count fits.
  if (const std::string error = ports::UsageError(given, system); !error.empty()) return Fail(error, kUsage);
  // Operands exclude the command's name; root is "/" unless --root is given.
  const Call call{{given.begin() + 1, given.end()}, parser.value(root).toStdString(), system};
  // Every command runs through ports::Run, so anything derived from std::exception that it throws
  // becomes a message on standard error and status 1.
  return ports::Run([&] { return Run(*ports::FindCommand(given[0]), call); });
}
