// SPDX-License-Identifier: MIT
#include "virtual_printer/line_check.h"

#include <termios.h>

#include "core/device_io.h"

namespace virtual_printer {

bool PtyCanShow(const kt7150::LineSettings& line) {
  return line.dataBits == 8 && line.parity == kt7150::Parity::None;
}

// The line read takes expected's flow, and, when the expected format is not 8N, its data bits and
// parity too, so only what a pseudo-terminal shows is compared. Raw means no output processing, no
// canonical mode, no echo and no signals. Flow is set to None on both sides of the message.
std::string LineProblem(int slaveFd, const kt7150::LineSettings& expected) {
  termios t{};
  if (::tcgetattr(slaveFd, &t) < 0) return "cannot read the line settings: " + kt7150::LastError().message();
  kt7150::LineSettings line = kt7150::LineOf(t);
  line.flow = expected.flow;
  if (!PtyCanShow(expected)) {
    line.dataBits = expected.dataBits;
    line.parity = expected.parity;
  }
  const bool raw = !(t.c_oflag & OPOST) && !(t.c_lflag & (ICANON | ECHO | ISIG));
  if (line == expected && raw) return "";
  line.flow = kt7150::FlowControl::None;
  kt7150::LineSettings wanted = expected;
  wanted.flow = kt7150::FlowControl::None;
  return "line set to " + kt7150::LineText(line) + (raw ? "" : " and not raw") + ", not " +
         kt7150::LineText(wanted) + " raw: a real printer would print garbage";
}

}  // namespace virtual_printer
