// SPDX-License-Identifier: MIT
#pragma once
// What kt7150-print does, whichever system it runs on: its options, the
// checks of what was given, the reading of the files, the receipts through
// the core's port channels and every message. The mains parse the command
// line (QCommandLineParser on Linux, command_line on Windows) and say where
// the ports' settings come from.

#include <functional>
#include <string>
#include <vector>

#include "command_line/command_line.h"
#include "core/port_settings.h"

namespace print {

inline constexpr const char* kProgram = "kt7150-print";
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

extern const char* const kDescription;
// The options besides help and version, the operand, as both parsers take them.
const std::vector<command_line::Option>& Options();
const command_line::Operand& FileOperand();

// The command line as read, before any check.
struct Given {
  std::string port, cpi;
  bool receipt = false, raw = false;
  std::vector<std::string> files;
};

// From a parser's value and set tests by option name, and the operands.
Given GivenFrom(const std::function<std::string(const std::string&)>& value,
                const std::function<bool(const std::string&)>& isSet, std::vector<std::string> files);

// "kt7150-print: `message`" on standard error; returns `code`.
int Fail(const std::string& message, int code = kFailed);

// What the system gives a run.
struct Platform {
  std::function<kt7150::PortSettings()> settings;
  // Standard error is a terminal: a long receipt shows its progress there.
  bool terminal = false;
};

// Prints the files as `given` asks; returns the exit status.
int Run(const Given& given, const Platform& platform);

}  // namespace print
