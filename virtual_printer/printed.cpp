// SPDX-License-Identifier: MIT
#include "virtual_printer/printed.h"

namespace virtual_printer {

std::string ReportLine(const Printed& p) {
  // The file field falls back from png to txt to "-", so the fourth field always has a value for
  // scripts that read by position.
  std::string line = p.port + "  " + PitchName(p.receipt.pitch) + "  " + std::to_string(p.receipt.bytes) +
                     " bytes  " +
                     (!p.png.empty()   ? p.png
                      : !p.txt.empty() ? p.txt
                                       : "-");
  if (p.receipt.continues)
    line += "  (continues in the next receipt)";
  else if (!p.receipt.finished)
    line += "  (unfinished: no form feed)";
  if (p.receipt.unknown)
    line += "  (" + std::to_string(p.receipt.unknown) +
            (p.receipt.unknown == 1 ? " unknown code)" : " unknown codes)");
  if (!p.lineProblem.empty()) line += "  (" + p.lineProblem + ")";
  // An empty txt means nothing was saved, and an empty png with a txt means text only. notDrawn
  // gives the reason in both cases.
  if (p.txt.empty())
    line += "  (not saved: " + p.notDrawn + ")";
  else if (p.png.empty())
    line += "  (not drawn: " + p.notDrawn + ")";
  return line;
}

}  // namespace virtual_printer
