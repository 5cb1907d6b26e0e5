// SPDX-License-Identifier: MIT
#include "ports/commands.h"

#include <algorithm>
#include <iostream>

#include "core/channel_error.h"
#include "core/port_settings.h"
#include "core/print_job.h"

namespace ports {

// Row order here is the order of the help's Commands list, of CommandNames and of Synopses.
// operands bounds the count after the name: set's kAny leaves no top, so PORT DEVICE may be
// followed by any KEY=VALUE, and "codepage NAME" meets its lowest count of 2.
const std::vector<Command> kCommands = {
    {.id = CommandName::List,
     .name = "list",
     .forms = {""},
     .help = "every device that may be a printer, whether you may open it, and when not, why and what to do",
     .windowsHelp = "the COM and LPT ports Windows knows, with the names their drivers give them",
     .operands = {0, 0}},
    {.id = CommandName::Show,
     .name = "show",
     .forms = {""},
     .help = "each port's device, line settings and code page, and where each value comes from",
     .operands = {0, 0}},
    {.id = CommandName::Set,
     .name = "set",
     .forms = {"PORT DEVICE [KEY=VALUE ...]", "codepage NAME"},
     .help = "writes PORT's device and line settings, or the code page, into your settings file, keeping the "
             "rest; KEY is baud, data-bits, parity, stop-bits or flow",
     .systemHelp = "With --system, into the system's file, which every account reads below its own (as root)",
     .operands = {2, kAny}},
    {.id = CommandName::Test,
     .name = "test",
     .forms = {"PORT"},
     .help = "prints a code page test receipt on PORT",
     .operands = {1, 1}},
    {.id = CommandName::Status,
     .name = "status",
     .forms = {"[PORT]"},
     .help =
         "whether each port's printer is there and what it reports, printing nothing; exits 0 when every "
         "port asked about is ready, 1 when one is not, 2 when one could not be asked (a print server that "
         "does not answer, a setting refused)",
     .windowsHelp =
         "whether each port's printer is there and what it reports, printing nothing; exits 0 when "
         "every port asked about is ready, 1 when one is not, 2 when one could not be asked (a "
         "setting refused)",
     .operands = {0, 1}},
};

#ifdef _WIN32
// Fixed at compile time; HelpOf and Synopses read it to drop --system and to prefer windowsHelp
// off Linux.
constexpr bool kLinux = false;
#else
constexpr bool kLinux = true;
#endif

const command_line::Option kSystemOption{
    {"system"},
    "With set: writes the system's settings file, /etc/kt7150/ports.conf, "
    "which every account reads below its own (as root)."};
// The default "/" makes every looked-up path the machine's own; a test gives a folder holding its
// own dev, proc and sys trees.
const command_line::Option kRootOption{{"root"}, "Looks under DIR instead of /, for tests.", "DIR", "/"};

// A linear search by exact name; nullptr lets UsageError hand Synopses nullptr, which lists every
// command.
const Command* FindCommand(std::string_view name) {
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

// Off Linux a non-empty windowsHelp replaces help whole. On Linux a command with systemHelp gets
// it appended after ". ", so set's help runs straight into its --system sentence; off Linux
// systemHelp is never shown.
std::string HelpOf(const Command& command) {
  if (!kLinux && !command.windowsHelp.empty()) return std::string(command.windowsHelp);
  std::string help(command.help);
  if (kLinux && command.System()) help += ". " + std::string(command.systemHelp);
  return help;
}

// Trace with {"a","b","c"} and "or": i=0 adds "a", i=1 adds ", b", i=2 adds " or c", giving "a, b
// or c". Two items give "a or b", one gives it alone, and none gives "".
std::string Listed(const std::vector<std::string>& items, const char* last) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i)
    text += (i == 0 ? "" : i + 1 == items.size() ? std::string(" ") + last + " " : ", ") + items[i];
  return text;
}

// Names are taken in table order, so the text follows kCommands.
std::string CommandNames() {
  std::vector<std::string> names;
  for (const Command& command : kCommands) names.emplace_back(command.name);
  return Listed(names, "or");
}

// The operand's description is the command names, so the help's operand line lists every command.
command_line::Operand CommandOperand() { return {"command", CommandNames(), "command [arguments]"}; }

// Gives one line per form of each chosen command. An empty form adds nothing, so list gives
// "list"; on Linux set gives "set [--system] PORT DEVICE [KEY=VALUE ...]" and "set [--system]
// codepage NAME".
std::vector<std::string> Synopses(const Command* only) {
  std::vector<std::string> synopses;
  for (const Command& command : kCommands)
    if (!only || only == &command)
      for (std::string_view form : command.forms) {
        std::string synopsis(command.name);
        if (kLinux && command.System()) synopsis += " [--system]";
        if (!form.empty()) synopsis += " " + std::string(form);
        synopses.push_back(synopsis);
      }
  return synopses;
}

namespace {

// `text` in lines of at most `width`, each but the first indented by `indent`.
std::string Wrapped(std::string_view text, size_t indent, size_t width) {
  // column starts at indent because the caller has already written the first line's indent.
  std::string wrapped;
  size_t column = indent;
  while (!text.empty()) {
    // end is the next word's length: up to the next space, or all that is left when there is none.
    const size_t end = std::min(text.find(' '), text.size());
    // A word that would pass width moves to a fresh indented line, unless it is the first on its
    // line. A word longer than width minus indent is never split and runs past width. With indent
    // 24, width 80 and column 78, a 6-letter word needs 78+1+6=85 > 80, so it wraps.
    if (column > indent && column + 1 + end > width) {
      wrapped += "\n" + std::string(indent, ' ');
      column = indent;
    } else if (column > indent) {
      wrapped += ' ';
      ++column;
    }
    wrapped += text.substr(0, end);
    column += end;
    // Takes the word and the space after it, but never more than remains, so the last word ends
    // the loop.
    text.remove_prefix(std::min(end + 1, text.size()));
  }
  return wrapped;
}

}  // namespace

std::string Description() {
  // Help text starts at column 24 and wraps at 80.
  constexpr size_t kColumn = 24;
  std::string text =
      "Finds the printer and sets up the ports LPT1, COM1 and COM2 of pitchdemo and KT7150.\n\nCommands:";
  for (const Command& command : kCommands) {
    const std::vector<std::string> synopses = Synopses(&command);
    for (size_t i = 0; i < synopses.size(); ++i) {
      text += "\n  " + synopses[i];
      // Only a command's last synopsis carries its help, so set's first form stands alone on its
      // line.
      if (i + 1 < synopses.size()) continue;
      // When "  " plus the synopsis ends before column 24, it is padded to there: "list" (4
      // characters) gets 24-2-4=18 spaces. A synopsis of 22 characters or more puts the help on
      // its own line, indented 24.
      text += synopses[i].size() + 2 < kColumn ? std::string(kColumn - 2 - synopses[i].size(), ' ')
                                               : "\n" + std::string(kColumn, ' ');
      text += Wrapped(HelpOf(command), kColumn, 80);
    }
  }
  return text;
}

std::string UsageError(const std::vector<std::string>& args, bool system) {
  // With no operands at all, every command name is offered.
  if (args.empty()) return "no command: " + CommandNames() + " (see --help)";
  const Command* command = FindCommand(args[0]);
  // Counts only what follows the command's name.
  const size_t operands = args.size() - 1;
  // An unknown name and a count outside [fewest, most] get one message. It echoes the whole line
  // and lists the synopses of that command, or of every command when FindCommand gave nullptr. For
  // example, "test" alone has 0 < 1 operands, so the message offers "test PORT".
  if (!command || operands < command->operands.fewest || operands > command->operands.most) {
    std::string given;
    for (const std::string& arg : args) given += (given.empty() ? "" : " ") + arg;
    return "\"" + given + "\" is not a command: " + Listed(Synopses(command), "or") + " (see --help)";
  }
  // --system is looked at only after the name and count pass, so a wrong count is reported first.
  if (system && !command->System()) return "--system goes with set only";
  return "";
}

std::string KeyValues(const std::vector<std::string>& operands,
                      std::vector<std::pair<std::string, std::string>>& values) {
  for (const std::string& operand : operands) {
    const size_t eq = operand.find('=');
    // Splits at the first '=': the key must not be empty, the value may be empty ("baud=") or may
    // hold more '='. The first bad operand ends the loop, and pairs appended before it stay in
    // values.
    if (eq == 0 || eq == std::string::npos) return "\"" + operand + "\" is not KEY=VALUE, e.g. baud=19200";
    values.emplace_back(operand.substr(0, eq), operand.substr(eq + 1));
  }
  return "";
}

int Fail(const std::string& message, int code) {
  std::cerr << "kt7150-ports: " << message << "\n";
  return code;
}

// Always returns kUsage, with every port name from kPortNames joined as "a, b and c".
int NoSuchPort(const std::string& name) {
  std::vector<std::string> names;
  for (const kt7150::PortName& port : kt7150::kPortNames) names.emplace_back(port.name);
  return Fail("no port " + name + "; the ports are " + Listed(names, "and"), kUsage);
}

// Every error reported here returns Fail's default kFailed (1). Handlers are tried in order, so
// ChannelError is matched before std::exception. A thrown value not derived from std::exception is
// not caught here.
int Run(const std::function<int()>& command) {
  try {
    return command();
  } catch (const kt7150::ChannelError& e) {
    // The way out as status gives it, from the same place; list looks
    // further where there is none.
    const kt7150::Failure& failure = e.failure();
    // A failure with empty advice sends the reader to list instead.
    return Fail(failure.advice.empty()
                    ? std::string(e.what()) +
                          "\n(kt7150-ports list says which devices you may open, and why not)"
                    : kt7150::FailureDetails(failure));
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}

}  // namespace ports
