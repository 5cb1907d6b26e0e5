// SPDX-License-Identifier: MIT
#pragma once
// The commands of kt7150-ports, one row each, read by the Linux tool and
// by kt7150-ports.exe alike: their names, forms, help and operands, and
// what only Linux has (a system's settings file, a root for tests).
// Whatever a command throws ends it with a message on standard error and
// a status: 1 a failure, 2 a command line not understood.

#include <cstddef>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line/command_line.h"

namespace ports {

inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;
// What status says of a port it could not ask about.
inline constexpr int kCannotAsk = 2;

enum class CommandName { List, Show, Set, Test, Status };

struct Command {
  CommandName id;
  std::string_view name;
  std::vector<std::string_view> forms;  // what may follow the name, --system left out
  std::string_view help;
  std::string_view windowsHelp = {};  // where Windows does it otherwise
  // Takes --system, on Linux; the help says what it does there.
  std::string_view systemHelp = {};
  struct {
    size_t fewest, most;
  } operands;
  constexpr bool System() const { return !systemHelp.empty(); }
};

inline constexpr size_t kAny = std::numeric_limits<size_t>::max();

extern const std::vector<Command> kCommands;

// nullptr for a name that is no command's.
const Command* FindCommand(std::string_view name);
// The help of the command on this platform.
std::string HelpOf(const Command& command);

// The options only the Linux tool has: --system, and --root, which tests
// give and the help leaves out.
extern const command_line::Option kSystemOption;
extern const command_line::Option kRootOption;

// The operand "command" of the help.
command_line::Operand CommandOperand();
// The help's text above the options: what the tool does and each command.
std::string Description();

// "a, b and c", or with `last` "or": "a, b or c".
std::string Listed(const std::vector<std::string>& items, const char* last);
// "list, show, set, test or status"
std::string CommandNames();
// Each way to call `only`, or with nullptr every command.
std::vector<std::string> Synopses(const Command* only);

// What is wrong with a command line whose operands are `args` (the
// command's name first), with --system given or not; "" when it names a
// command as it may be given.
std::string UsageError(const std::vector<std::string>& args, bool system);

// set's KEY=VALUE operands, after the device, into `values`; what is wrong
// with one, or "".
std::string KeyValues(const std::vector<std::string>& operands,
                      std::vector<std::pair<std::string, std::string>>& values);

// Says "kt7150-ports: " and `message` on standard error; returns `code`.
int Fail(const std::string& message, int code = kFailed);
// A port name that is none of kPortNames, told with the ones there are.
int NoSuchPort(const std::string& name);
// Runs a command, and says what it throws: a failure to reach the printer
// with its way out.
int Run(const std::function<int()>& command);

}  // namespace ports
