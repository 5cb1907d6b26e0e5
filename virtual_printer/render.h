// SPDX-License-Identifier: MIT
#pragma once
// Receipts drawn as the printer would print them, on a paper roll.

#include <QImage>

#include <functional>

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
// `stop` is asked before each row: once it holds, the rows not drawn are
// cut off, with a mark, and stay in the receipt's text, so that a printer
// told to stop ends in time however long the picture.
QImage RenderReceipt(const Receipt& receipt, const Paper& paper, const std::function<bool()>& stop = {});

// "4in", "72mm" or "101.6mm" as printable width; false when not understood.
bool ParseWidth(const std::string& text, int& widthUnits);

}  // namespace virtual_printer
