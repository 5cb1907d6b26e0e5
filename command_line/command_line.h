// SPDX-License-Identifier: MIT
#pragma once
// Options and operands of a command line, for the programs that have no
// Qt (those built for Windows), parsed and described as the Linux programs'
// QCommandLineParser does: "-p VALUE", "-pVALUE", "--port VALUE",
// "--port=VALUE", options before, between or after the operands, "--" ending
// the options and "-" an operand; the same error texts and help layout.

#include <string>
#include <string_view>
#include <vector>

namespace command_line {

struct Option {
  // One-letter names are given with "-", longer ones with "--".
  std::vector<std::string> names;
  std::string description;
  // The value's name in the help; empty for an option that takes none.
  std::string valueName = "";
  std::string defaultValue = "";
};

struct Operand {
  std::string name;
  std::string description;
  // How the usage line shows it, e.g. "[FILE ...]"; the name when empty.
  std::string syntax = "";
};

// -h, --help (and -? on Windows) and -v, --version, as QCommandLineParser
// adds them.
Option HelpOption();
Option VersionOption();

class Parser {
 public:
  Parser(std::string description, std::vector<Option> options, std::vector<Operand> operands = {});

  // `args` without the program's name. False with ErrorText() set for an
  // option not known, one without its value or a value given to a flag.
  bool Parse(const std::vector<std::string>& args);
  const std::string& ErrorText() const { return error_; }

  // By any of the option's names.
  bool IsSet(std::string_view name) const;
  // The last value given, else the option's default.
  std::string Value(std::string_view name) const;
  const std::vector<std::string>& Operands() const { return operands_; }

  // "Usage: PROGRAM [options] ...", the description, each option and
  // operand with its description wrapped at 79 columns.
  std::string HelpText(std::string_view program) const;

 private:
  const Option* Find(std::string_view name) const;

  std::string description_;
  std::vector<Option> options_;
  std::vector<Operand> operandNames_;
  std::vector<std::pair<const Option*, std::string>> given_;
  std::vector<std::string> operands_;
  std::string error_;
};

}  // namespace command_line
