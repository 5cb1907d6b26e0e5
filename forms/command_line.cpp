// SPDX-License-Identifier: MIT
#include "forms/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "core/version.h"

namespace forms {
namespace {

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value && *value;
}

}  // namespace

std::optional<int> AnswerBeforeTheWindow(int argc, char** argv, const std::string& help) {
  // Only the executable's file name is shown, so "/usr/bin/pitch" prints as "pitch"; with argc 0
  // there is no argv[0] and the name is empty.
  const std::string self = argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "";
  bool platformGiven = false;
  // The first of -h, --help, -v or --version ends the scan, so in "prog -v -h" the version is
  // printed and the help is not.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "-h" || arg == "--help") {
      std::cout << "Usage: " << self << "\n" << help << "\n";
      return 0;
    }
    if (arg == "-v" || arg == "--version") {
      std::cout << self << " " << kt7150::kVersion << "\n";
      return 0;
    }
    // Qt's own choice of window system.
    platformGiven = platformGiven || arg == "-platform" || arg.rfind("-platform=", 0) == 0;
  }
  // This check comes after the loop, so --help and --version answer with no display. A -platform
  // argument, or any one of the three variables being non-empty, is enough to go on to the window.
  if (!platformGiven && !Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
    std::cerr << self << ": no display here: run it under xvfb-run (xvfb-run " << self
              << "), or set QT_QPA_PLATFORM=offscreen\n";
    return 1;
  }
  return std::nullopt;
}

}  // namespace forms
