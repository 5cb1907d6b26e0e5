// SPDX-License-Identifier: MIT
// kt7150-print.exe: kt7150-print on Windows, with the settings of
// %APPDATA%\kt7150\ports.conf; the rest is print_run's.

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "command_line/command_line.h"
#include "core/version.h"
#include "print/print_run.h"
#include "settings/profile_win32.h"

int main(int argc, char** argv) {
  // The bytes of standard input as they are: no CR LF made LF, no stop at ^Z.
  _setmode(_fileno(stdin), _O_BINARY);
  std::vector<command_line::Option> options{command_line::HelpOption(), command_line::VersionOption()};
  options.insert(options.end(), print::Options().begin(), print::Options().end());
  command_line::Parser parser(print::kDescription, options, {print::FileOperand()});
  if (!parser.Parse(std::vector<std::string>(argv + 1, argv + argc)))
    return print::Fail(parser.ErrorText() + " (see --help)", print::kUsage);
  if (parser.IsSet("help")) {
    std::cout << parser.HelpText(argc ? argv[0] : print::kProgram);
    return 0;
  }
  if (parser.IsSet("version")) {
    std::cout << print::kProgram << " " << kt7150::kVersion << "\n";
    return 0;
  }
  const print::Given given =
      print::GivenFrom([&](const std::string& name) { return parser.Value(name); },
                       [&](const std::string& name) { return parser.IsSet(name); }, parser.Operands());
  // A console, not any character device: NUL is one too.
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return print::Run(given, {[] { return settings::ReadProfile().ports; }, console});
}
