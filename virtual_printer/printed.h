// SPDX-License-Identifier: MIT
#pragma once
// One receipt as it leaves the printer, and the line it is reported by.

#include <string>

#include "virtual_printer/decoder.h"

namespace virtual_printer {

// One receipt as it leaves the printer, for whoever shows it.
struct Printed {
  std::string port;
  Receipt receipt;
  std::string lineProblem;  // why a real printer would print garbage, if it would
  std::string png;          // empty when it is not drawn, for the reason below
  std::string txt;          // empty when not even the text is saved
  std::string notDrawn;
};

// The one line a receipt gets: port, pitch, byte count, file; scripts read
// its fields by position.
std::string ReportLine(const Printed& printed);

}  // namespace virtual_printer
