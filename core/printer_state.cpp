// SPDX-License-Identifier: MIT
#include "core/printer_state.h"

namespace kt7150 {

// DSR is checked first, so DSR off means not ready whatever CTS says. CTS counts only on an
// RTS/CTS line. known is true in every case here.
PrinterLines ModemStatus(bool dsr, bool cts, FlowControl flow) {
  if (!dsr) return {true, false, "DSR off: the printer is off or not ready, or the cable does not carry DSR"};
  if (flow == FlowControl::RtsCts && !cts)
    return {true, false, "busy (CTS off): the printer takes nothing now"};
  return {true, true, "powered and ready (DSR on)"};
}

}  // namespace kt7150
