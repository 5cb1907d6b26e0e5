// SPDX-License-Identifier: MIT
// kt7150-ports: finds the printer's device, shows and sets the ports of
// pitchdemo and KT7150, and prints a code page test receipt.
// Whatever a command throws ends it here with a message on standard error
// and a status: 1 a failure, 2 a command line not understood.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string_view>

#include "core/advice.h"
#include "core/codepage.h"
#include "core/cups_queue.h"
#include "core/device_io.h"
#include "core/print_job.h"
#include "core/printer_channels.h"
#include "core/version.h"
#include "ports/device_check.h"
#include "ports/device_scan.h"
#include "ports/status.h"
#include "ports/test_receipt.h"
#include "settings/ports_file.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;
// What status says of a port it could not ask about.
constexpr int kCannotAsk = 2;
// The local print server answers at once or is not running.
constexpr std::chrono::milliseconds kQueueLimit = std::chrono::seconds(2);

// A value from the settings cannot fake a line of what is printed.
std::string OneLine(const std::string& text) {
  return settings::ShownValue(QString::fromStdString(text)).toStdString();
}

int Fail(const std::string& message, int code = kFailed) {
  std::cerr << "kt7150-ports: " << message << "\n";
  return code;
}

// "a, b and c", or with `last` "or": "a, b or c".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? std::string(" ") + last + " " : ", ") + items[i];
  return text;
}

const kt7150::PortName* FindPort(const QString& name) { return kt7150::FindPortName(name.toStdString()); }

// A name that is none of kPortNames, told with the ones there are.
int NoSuchPort(const QString& name) {
  std::vector<std::string> names;
  for (const kt7150::PortName& port : kt7150::kPortNames) names.emplace_back(port.name);
  return Fail("no port " + name.toStdString() + "; the ports are " + Listed(names, "and"), kUsage);
}

// Each port whose device would take receipts elsewhere than to a printer.
void WarnOfPorts(const kt7150::PortSettings& settings, const std::string& root) {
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
    const std::string shown = "/" + std::filesystem::path(device.path).lexically_relative(root).string();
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
  if (scan.devices.empty())
    std::cout << "No device that may be a printer. Plug the printer in and run dmesg | tail to see what it "
                 "became.\n";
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
    WarnOfPorts(settings::ResolvePorts(QString::fromStdString(root)).ports, root);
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
  if (origin != settings::Origin::Default) return settings::OriginName(origin);
  if (!key.port.empty()) return "default";
  const kt7150::LocaleCodePage locale = kt7150::LocalePage();
  const std::string from = "default: from the locale " + OneLine(locale.locale.empty() ? "C" : locale.locale);
  return locale.byLanguage ? from + ", Windows' page for its language" : from + ", its codeset";
}

// With `only`, the keys of that port alone; "" for the code page.
int Show(const settings::ResolvedPorts& resolved, const std::string& root,
         const std::optional<std::string>& only = std::nullopt) {
  std::cout << "User's file: " << OneLine(resolved.file.toStdString())
            << (resolved.fileExists ? "" : " (not there)") << "\n"
            << "System's file: " << OneLine(resolved.systemFile.toStdString())
            << (resolved.systemFileExists ? "" : " (not there)") << "\n";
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

// Where a set writes: the user's file, or with --system every account's.
struct Target {
  std::string root;
  bool system = false;
  QString File() const {
    return system ? settings::SystemPortsFile(QString::fromStdString(root)) : settings::PortsFile();
  }
};

// After a set: the port's values as they now stand, and what hides the one
// set.
void ShowSet(const kt7150::SettingKey& key, const Target& target) {
  const settings::ResolvedPorts resolved = settings::ResolvePorts(QString::fromStdString(target.root));
  Show(resolved, target.root, key.port);
  const settings::Origin origin = resolved.origins.at(key);
  if (origin == settings::Origin::Environment)
    std::cout << "Note: " << kt7150::VariableOf(key) << " is set, and wins over the files while it is.\n";
  else if (target.system && origin == settings::Origin::File)
    std::cout << "Note: your own file sets " << settings::ShownKey(key).toStdString()
              << " too, and wins over the system's file for you.\n";
}

// Writes `values` into `port`'s section of the target's file.
void Write(const QString& port, const std::vector<std::pair<QString, QString>>& values,
           const Target& target) {
  const auto waiting = [](const QString& what) {
    std::cerr << "kt7150-ports: " << what.toStdString() << "\n";
  };
  try {
    settings::WritePort(port, values, target.File(), waiting);
  } catch (const std::runtime_error& e) {
    if (!target.system || ::geteuid() == 0) throw;
    throw std::runtime_error(std::string(e.what()) +
                             "\n(the system's file is root's to write: sudo kt7150-ports " +
                             "set --system ...)");
  }
}

int SetCodePage(const QString& name, const Target& target) {
  Write({}, {{kt7150::kCodePageField, name}}, target);
  ShowSet({"", kt7150::kCodePageField}, target);
  return 0;
}

int Set(const QStringList& args, const Target& target) {
  if (args.size() == 2 && args[0] == "codepage") return SetCodePage(args[1], target);
  const kt7150::PortName* port = FindPort(args[0]);
  if (!port) return NoSuchPort(args[0]);
  std::vector<std::pair<QString, QString>> values{{kt7150::kDeviceField, args[1]}};
  for (const QString& arg : args.mid(2)) {
    const qsizetype eq = arg.indexOf('=');
    if (eq <= 0) return Fail("\"" + arg.toStdString() + "\" is not KEY=VALUE, e.g. baud=19200", kUsage);
    values.emplace_back(arg.left(eq), arg.mid(eq + 1));
  }
  const ports::DeviceCheck check = ports::CheckDevice(args[1].toStdString(), target.root);
  if (check.refused) return Fail(check.warning, kUsage);
  Write(args[0], values, target);
  if (!check.warning.empty()) std::cerr << "kt7150-ports: warning: " << OneLine(check.warning) << "\n";
  ShowSet({std::string(port->name), kt7150::kDeviceField}, target);
  return 0;
}

int Test(const QString& name, const std::string& root) {
  const kt7150::PortName* port = FindPort(name);
  if (!port) return NoSuchPort(name);
  const kt7150::PortSettings settings = settings::ResolvePorts(QString::fromStdString(root)).ports;
  const kt7150::PortSetting& setting = settings.*port->setting;
  const kt7150::CodePage page = settings.Page();
  std::string title = page.Name() + "  " + std::string(port->name);
  if (port->Serial()) title += " " + kt7150::LineText(setting.line);
  const ports::TestReceipt receipt = ports::CodePageTest(title, page);
  const auto pieces = [&] { return std::vector<kt7150::Piece>{{receipt.bytes}}; };
  kt7150::SendStopping(*kt7150::PortChannel(*port, settings, "kt7150-ports"), pieces);
  std::cout << "Sent to " << port->name << " (" << OneLine(setting.device.Text())
            << "). Each byte should print as " << page.Name() << " has it:\n\n"
            << receipt.table;
  return 0;
}

// Read as a script would: the worst answer of the ports asked about.
int Status(const QStringList& args, const std::string& root) {
  const kt7150::PortName* only = args.isEmpty() ? nullptr : FindPort(args[0]);
  if (!args.isEmpty() && !only) return NoSuchPort(args[0]);
  kt7150::PortSettings settings;
  try {
    settings = settings::ResolvePorts(QString::fromStdString(root)).ports;
  } catch (const std::exception& e) {
    return Fail(e.what(), kCannotAsk);
  }
  ports::Readiness worst = ports::Readiness::Ready;
  for (const kt7150::PortName& port : kt7150::kPortNames) {
    if (only && only != &port) continue;
    const ports::PortStatus status = ports::StatusOf(settings.*port.setting, kt7150::kStallTimeout, root);
    const bool ready = status.readiness == ports::Readiness::Ready;
    std::cout << port.name << "  " << (ready ? "ready" : "not ready") << "  " << OneLine(status.text) << "\n";
    for (const std::string& advice : status.advice) std::cout << "    " << OneLine(advice) << "\n";
    worst = std::max(worst, status.readiness);
  }
  switch (worst) {
    case ports::Readiness::Ready: return 0;
    case ports::Readiness::NotReady: return kFailed;
    case ports::Readiness::CannotAsk: return kCannotAsk;
  }
  return kCannotAsk;
}

// What a command is given besides its name.
struct Call {
  QStringList operands;
  std::string root;
  bool system = false;  // --system
};

// One row per command: the usage, the help and the dispatch all read it.
struct Command {
  std::string_view name;
  std::vector<std::string_view> forms;  // what may follow the name
  std::string_view help;
  bool system = false;  // takes --system
  struct {
    qsizetype fewest, most;
  } operands;
  int (*run)(const Call& call);
};

constexpr qsizetype kAny = std::numeric_limits<qsizetype>::max();

const std::vector<Command> kCommands = {
    {.name = "list",
     .forms = {""},
     .help = "every device that may be a printer, whether you may open it, and when not, why and what to do",
     .operands = {0, 0},
     .run = [](const Call& call) { return List(call.root); }},
    {.name = "show",
     .forms = {""},
     .help = "each port's device, line settings and code page, and where each value comes from",
     .operands = {0, 0},
     .run =
         [](const Call& call) {
           return Show(settings::ResolvePorts(QString::fromStdString(call.root)), call.root);
         }},
    {.name = "set",
     .forms = {"[--system] PORT DEVICE [KEY=VALUE ...]", "[--system] codepage NAME"},
     .help =
         "writes PORT's device and line settings, or the code page, into your settings file, keeping the "
         "rest; KEY is baud, data-bits, parity, stop-bits or flow. With --system, into the system's file, "
         "which every account reads below its own (as root)",
     .system = true,
     .operands = {2, kAny},
     .run =
         [](const Call& call) {
           return Set(call.operands, {call.root, call.system});
         }},
    {.name = "test",
     .forms = {"PORT"},
     .help = "prints a code page test receipt on PORT",
     .operands = {1, 1},
     .run = [](const Call& call) { return Test(call.operands[0], call.root); }},
    {.name = "status",
     .forms = {"[PORT]"},
     .help =
         "whether each port's printer is there and what it reports, printing nothing; exits 0 when every "
         "port asked about is ready, 1 when one is not, 2 when one could not be asked (a print server that "
         "does not answer, a setting refused)",
     .operands = {0, 1},
     .run = [](const Call& call) { return Status(call.operands, call.root); }},
};

const Command* FindCommand(const QString& name) {
  for (const Command& command : kCommands)
    if (command.name == name.toStdString()) return &command;
  return nullptr;
}

std::vector<std::string> Names() {
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  return names;
}

// Each way to call `only`, or with nullptr every command.
std::vector<std::string> Synopses(const Command* only) {
  std::vector<std::string> synopses;
  for (const Command& command : kCommands)
    if (!only || only == &command)
      for (std::string_view form : command.forms)
        synopses.push_back(std::string(command.name) + (form.empty() ? "" : " ") + std::string(form));
  return synopses;
}

// `text` in lines of at most `width`, each but the first indented by `indent`.
std::string Wrapped(std::string_view text, size_t indent, size_t width) {
  std::string wrapped;
  size_t column = indent;
  while (!text.empty()) {
    const size_t end = std::min(text.find(' '), text.size());
    if (column > indent && column + 1 + end > width) {
      wrapped += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      wrapped += ' ';
      ++column;
    }
    wrapped += text.substr(0, end);
    column += end;
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return wrapped;
}

std::string Description() {
  constexpr size_t kColumn = 24;
  std::string text =
      "Finds the printer and sets up the ports LPT1, COM1 and COM2 of pitchdemo and KT7150.\n\nCommands:";
  for (const Command& command : kCommands) {
    const std::vector<std::string> synopses = Synopses(&command);
    for (size_t i = 0; i < synopses.size(); ++i) {
      text += "\n  " + synopses[i];
      if (i + 1 < synopses.size()) continue;
      text += synopses[i].size() + 2 < kColumn ? std::string(kColumn - 2 - synopses[i].size(), ' ')
                                               : "\n" + std::string(kColumn, ' ');
      text += Wrapped(command.help, kColumn, 80);
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("kt7150-ports");
  QCoreApplication::setApplicationVersion(kt7150::kVersion);

  QCommandLineParser parser;
  parser.setApplicationDescription(QString::fromStdString(Description()));
  // Not addHelpOption(): its --help-all adds Qt's own options, which this
  // program does not take.
  const QCommandLineOption help({"h", "help"}, "Displays help on commandline options.");
  parser.addOption(help);
  parser.addVersionOption();
  parser.addPositionalArgument("command", QString::fromStdString(Listed(Names(), "or")),
                               "command [arguments]");
  QCommandLineOption root("root", "Looks under DIR instead of /, for tests.", "DIR", "/");
  root.setFlags(QCommandLineOption::HiddenFromHelp);
  parser.addOption(root);
  const QCommandLineOption system(
      "system",
      "With set: writes the system's settings file, /etc/kt7150/ports.conf, which "
      "every account reads below its own (as root).");
  parser.addOption(system);
  if (!parser.parse(QCoreApplication::arguments()))
    return Fail(parser.errorText().toStdString() + " (see --help)", kUsage);
  if (parser.isSet(help)) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();

  const QStringList args = parser.positionalArguments();
  if (args.isEmpty()) return Fail("no command: " + Listed(Names(), "or") + " (see --help)", kUsage);
  const Command* command = FindCommand(args[0]);
  const Call call{args.mid(1), parser.value(root).toStdString(), parser.isSet(system)};
  if (!command || call.operands.size() < command->operands.fewest ||
      call.operands.size() > command->operands.most)
    return Fail("\"" + args.join(' ').toStdString() +
                    "\" is not a command: " + Listed(Synopses(command), "or") + " (see --help)",
                kUsage);
  if (call.system && !command->system) return Fail("--system goes with set only", kUsage);
  try {
    return command->run(call);
  } catch (const kt7150::ChannelError& e) {
    // The way out as status gives it, from the same place; list looks
    // further where there is none.
    const kt7150::Failure& failure = e.failure();
    return Fail(failure.advice.empty()
                    ? std::string(e.what()) +
                          "\n(kt7150-ports list says which devices you may open, and why not)"
                    : kt7150::FailureDetails(failure));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
