// SPDX-License-Identifier: MIT
#pragma once
// A serial line's settings as termios holds them.

#include <termios.h>

#include <system_error>

#include "core/serial_line.h"

namespace kt7150 {

// Raw, every byte as it is, with the line's rate, format and flow control.
// XON/XOFF holds our output when the printer says stop (IXON); we never send
// XOFF ourselves, as those bytes would land in the printer's command stream.
void ApplyLine(termios& t, const LineSettings& line);
std::error_code ConfigureSerialLine(int fd, const LineSettings& line);

// The port for this program alone while a receipt is sent, so that no other
// can put its bytes between ours: flock refuses a second program that asks
// the same (EBUSY), and exclusive mode (TIOCEXCL) refuses every other open
// but root's. A descriptor that is no terminal is only locked; `terminal`
// says whether it took exclusive mode.
std::error_code HoldExclusively(int fd, bool& terminal);
// Leaves exclusive mode before the close: it lasts while anyone else still
// has the terminal open, and would refuse our own next receipt.
void LetGo(int fd) noexcept;
// What a terminal's settings say of its line; baud 0 for a rate not in the
// table of accepted rates.
LineSettings LineOf(const termios& t);

}  // namespace kt7150
