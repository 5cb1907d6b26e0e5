// SPDX-License-Identifier: MIT
#pragma once
// Whether a serial line is set as the printer expects it.

#include <string>

#include "core/termios_line.h"

namespace virtual_printer {

// "" when the serial line is raw and set to `expected`; otherwise what is
// wrong with it. Flow control is not compared: it garbles nothing.
std::string LineProblem(int slaveFd, const kt7150::LineSettings& expected);

// A pseudo-terminal's driver always sets 8 data bits and no parity, so of
// those only 8N can be checked.
bool PtyCanShow(const kt7150::LineSettings& line);

}  // namespace virtual_printer
