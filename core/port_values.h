// SPDX-License-Identifier: MIT
#pragma once
// A port's settings as a settings file spells them, checked the same on
// every platform; plain text, for a file, a message or a terminal.

#include <string>
#include <string_view>

#include "core/port_settings.h"

namespace kt7150 {

// "[COM1] baud" for a port's key, "codepage" for the one at the top.
std::string ShownKey(const SettingKey& key);
// A value to print: control characters and the backslash escaped as in C,
// so that no value can start a line of its own. Windows' paths, full of
// backslashes, keep them as they are.
enum class Backslash { Escaped, Kept };
std::string ShownValue(std::string_view value, Backslash backslash = Backslash::Escaped);

// Checks a port's value as a settings file spells it ("COM1", "baud",
// "19200") and puts it into `settings`. Throws std::invalid_argument
// saying what is wrong and what is accepted, starting at the key ("[COM1]
// baud=300x is not valid; accepted: ...") or the section. The code page
// is not a port's: its check is the platform's.
void ApplyPortValue(const SettingKey& key, const std::string& value, PortSettings& settings);

}  // namespace kt7150
