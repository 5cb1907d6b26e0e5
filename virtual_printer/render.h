// SPDX-License-Identifier: MIT
#pragma once
// Receipts drawn as the printer would print them, on a paper roll.

#include <QImage>

#include "virtual_printer/decoder.h"

namespace virtual_printer {

struct Paper {
  int widthUnits = 4 * kUnitsPerInch;  // printable width
  int dpi = 180;
};

// The longest picture a receipt gets; what does not fit is cut off, with a
// mark, and stays in the receipt's text. It bounds the memory a picture
// takes and the time it takes to draw, which the printer waits for to stop.
inline constexpr double kMaxPaperMetres = 1.0;

// Works without a display: only a QGuiApplication (offscreen is enough).
QImage RenderReceipt(const Receipt& receipt, const Paper& paper);

// "4in", "72mm" or "101.6mm" as printable width; false when not understood.
bool ParseWidth(const std::string& text, int& widthUnits);

}  // namespace virtual_printer
