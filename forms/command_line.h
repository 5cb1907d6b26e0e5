// SPDX-License-Identifier: MIT
#pragma once
// What a window program answers before it makes its window, which takes no
// command line of its own: --help and --version, on standard output and
// without a display, and the way out when there is no display, where Qt
// would abort.

#include <optional>
#include <string>

namespace forms {

// The exit status when the program is done before its window: 0 after
// --help (`help` follows the usage line) or --version, 1 without a display
// after one line on standard error. nullopt: make the window.
std::optional<int> AnswerBeforeTheWindow(int argc, char** argv, const std::string& help);

}  // namespace forms
