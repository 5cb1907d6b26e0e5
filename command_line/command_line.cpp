// SPDX-License-Identifier: MIT
#include "command_line/command_line.h"

#include <algorithm>
#include <utility>

namespace command_line {
namespace {

// Line ends count as spaces, so the help text may be broken at them.
bool Space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }

// A one-letter name gets one dash and any longer name gets two: "h" becomes "-h" and "help"
// becomes "--help".
std::string Dashed(const std::string& name) { return (name.size() == 1 ? "-" : "--") + name; }

std::string NamesOf(const Option& option) {
  std::string names;
  // For example, {"p", "port"} with valueName "name" gives "-p, --port <name>".
  for (const std::string& name : option.names) names += (names.empty() ? "" : ", ") + Dashed(name);
  if (!option.valueName.empty()) names += " <" + option.valueName + ">";
  return names;
}

// `names` in a column `width` wide, `description` beside it, broken at
// spaces and at its own line ends to end by column 79.
std::string Wrapped(const std::string& names, size_t width, const std::string& description) {
  const std::string indentation = "  ";
  size_t nameAt = 0;
  // Each call returns the next `width` characters of `names`, padded with spaces. Once the names
  // run out, it returns a blank column.
  auto nextNames = [&] {
    std::string section = names.substr(std::min(nameAt, names.size()), width);
    nameAt += section.size();
    section.resize(std::max(section.size(), width), ' ');
    return section;
  };
  // This is the room left for the description. With width 16 it is 79 − (2 + 16 + 1) = 60
  // characters.
  const size_t most = 79 - (indentation.size() + width + 1);
  std::string text;
  size_t lineStart = 0, x = 0;
  constexpr size_t kNone = std::string::npos;
  size_t breakable = kNone;
  for (size_t i = 0; i < description.size(); ++i) {
    ++x;
    const char c = description[i];
    // The last space seen on the current line is remembered as the place to break.
    if (Space(c)) breakable = i;
    size_t breakAt = kNone, nextStart = kNone;
    // Past the limit with a space in hand, the line breaks at that space and the space is dropped.
    if (x > most && breakable != kNone) {
      breakAt = breakable;
      nextStart = breakable + 1;
    } else if ((x + 1 > most && breakable == kNone) || i == description.size() - 1) {
      breakAt = nextStart = i + 1;
    } else if (c == '\n') {
      breakAt = i;
      nextStart = i + 1;
    }
    if (breakAt == kNone) continue;
    text += indentation + nextNames() + " " + description.substr(lineStart, breakAt - lineStart) + "\n";
    x = 0;
    breakable = kNone;
    lineStart = nextStart;
    // One space at the start of the next line is skipped, so lines do not begin with a blank.
    if (lineStart < description.size() && Space(description[lineStart])) ++lineStart;
    i = lineStart;
  }
  while (nameAt < names.size()) text += indentation + nextNames() + "\n";
  return text;
}

}  // namespace

Option HelpOption() {
#ifdef _WIN32
  // As Qt has it on Windows, where programs are asked with /? and -?.
  return {{"?", "h", "help"}, "Displays help on commandline options."};
#else
  return {{"h", "help"}, "Displays help on commandline options."};
#endif
}
Option VersionOption() { return {{"v", "version"}, "Displays version information."}; }

Parser::Parser(std::string description, std::vector<Option> options, std::vector<Operand> operands)
    : description_(std::move(description)),
      options_(std::move(options)),
      operandNames_(std::move(operands)) {}

// Options are searched in list order, so when a name is shared the first option with it wins.
const Option* Parser::Find(std::string_view name) const {
  for (const Option& option : options_)
    if (std::find(option.names.begin(), option.names.end(), name) != option.names.end()) return &option;
  return nullptr;
}

// All results are cleared first, so one Parser can parse again.
bool Parser::Parse(const std::vector<std::string>& args) {
  given_.clear();
  operands_.clear();
  error_.clear();
  std::vector<std::string> unknown;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    // After "--" every argument is an operand, even one that begins with a dash.
    if (*arg == "--") {
      operands_.insert(operands_.end(), arg + 1, args.end());
      break;
    }
    if (arg->starts_with("--")) {
      const size_t equals = arg->find('=');
      // "--port=COM1" gives the name "port", and the value is the text after '='.
      const std::string name = arg->substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
      const Option* option = Find(name);
      if (!option) {
        unknown.push_back(name);
      } else if (option->valueName.empty()) {
        // A value given to an option that takes none is an error, but the option is still recorded
        // as given.
        if (equals != std::string::npos) error_ = "Unexpected value after '" + arg->substr(0, equals) + "'.";
        given_.emplace_back(option, "");
      } else if (equals != std::string::npos) {
        given_.emplace_back(option, arg->substr(equals + 1));
      } else if (arg + 1 == args.end()) {
        error_ = "Missing value after '" + *arg + "'.";
      } else {
        ++arg;
        given_.emplace_back(option, *arg);
      }
    } else if (arg->starts_with("-") && arg->size() > 1) {
      // Letters run together: "-ab" is -a -b, and "-pCOM1" is -p COM1.
      for (size_t at = 1; at < arg->size(); ++at) {
        const std::string name = arg->substr(at, 1);
        const Option* option = Find(name);
        if (!option) {
          unknown.push_back(name);
        } else if (option->valueName.empty()) {
          given_.emplace_back(option, "");
        } else if (at + 1 < arg->size()) {
          given_.emplace_back(option, arg->substr(at + 1));
          break;
        } else if (arg + 1 == args.end()) {
          error_ = "Missing value after '" + *arg + "'.";
        } else {
          ++arg;
          given_.emplace_back(option, *arg);
          break;
        }
      }
    } else {
      // A lone "-" is an operand, because the short-option branch needs at least two characters.
      operands_.push_back(*arg);
    }
  }
  // Unknown names are reported only when no other error was found; two of them give "Unknown
  // options: a, b.".
  if (error_.empty() && unknown.size() == 1) error_ = "Unknown option '" + unknown.front() + "'.";
  if (error_.empty() && unknown.size() > 1) {
    error_ = "Unknown options: ";
    for (size_t i = 0; i < unknown.size(); ++i) error_ += (i ? ", " : "") + unknown[i];
    error_ += ".";
  }
  return error_.empty();
}

// An unknown name finds nullptr, and given_ never holds nullptr, so the answer is false.
bool Parser::IsSet(std::string_view name) const {
  const Option* option = Find(name);
  return std::any_of(given_.begin(), given_.end(), [&](const auto& given) { return given.first == option; });
}

std::string Parser::Value(std::string_view name) const {
  const Option* option = Find(name);
  // The search goes backwards, so the last occurrence wins: "--port A --port B" gives "B".
  for (auto given = given_.rbegin(); given != given_.rend(); ++given)
    if (given->first == option) return given->second;
  return option ? option->defaultValue : "";
}

std::string Parser::HelpText(std::string_view program) const {
  std::string usage = "Usage: " + std::string(program);
  if (!options_.empty()) usage += " [options]";
  for (const Operand& operand : operandNames_)
    usage += " " + (operand.syntax.empty() ? operand.name : operand.syntax);
  std::string text = usage + "\n" + (description_.empty() ? "" : description_ + "\n") + "\n";
  size_t width = 0;
  for (const Option& option : options_) width = std::max(width, NamesOf(option).size());
  // The column is the widest option names plus one space, but never more than 50 characters.
  width = std::min<size_t>(50, width + 1);
  if (!options_.empty()) text += "Options:\n";
  for (const Option& option : options_) text += Wrapped(NamesOf(option), width, option.description);
  if (!operandNames_.empty()) {
    if (!options_.empty()) text += "\n";
    text += "Arguments:\n";
    for (const Operand& operand : operandNames_) text += Wrapped(operand.name, width, operand.description);
  }
  return text;
}

}  // namespace command_line
