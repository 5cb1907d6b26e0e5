/*
 * Draws a decoded receipt as a picture of paper, and reads the --width option. RenderReceipt lays
 * the receipt out in rows of glyphs measured in units (kUnitsPerInch to the inch), turns units
 * into pixels at paper.dpi, and paints each glyph stretched to its cell, markers as small red
 * boxes and underlines as bars. A receipt that has no form feed yet gets an extra row with a
 * dashed red line. ParseWidth turns "4in" or "72mm" into the same units.
 */
#include "render.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cstdlib>

namespace vprinter {
namespace {

const QColor kPaper(0xFB, 0xFA, 0xF4);
const QColor kInk(0x1A, 0x1A, 0x28);
const QColor kMarker(0xC0, 0x20, 0x20);

}  // namespace

QImage RenderReceipt(const Receipt& receipt, const Paper& paper) {
  // Units to pixels at the paper's resolution.
  auto px = [&](double units) { return units * paper.dpi / kUnitsPerInch; };
  const std::vector<Row> rows = Layout(receipt, paper.widthUnits);
  const double rowHeight = paper.dpi / 6.0;  // 6 lines to the inch
  const double margin = paper.dpi * 0.15;
  const double top = paper.dpi * 0.3;
  const int width = static_cast<int>(px(paper.widthUnits) + 2 * margin);
  // Room above and below, plus one row per layout row, plus one more for the dashed line when
  // unfinished. At 180 dpi, 10 finished rows: 54 * 2 + 30 * 10 = 408 pixels.
  const int height = static_cast<int>(top * 2 + rowHeight * (rows.size() + (receipt.finished ? 0 : 1)));

  QImage image(width, height, QImage::Format_RGB32);
  image.fill(kPaper);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(static_cast<int>(rowHeight * 0.8));
  const QFontMetricsF metrics(font);
  const double advance = metrics.horizontalAdvance(QLatin1Char('M'));

  for (size_t r = 0; r < rows.size(); ++r) {
    const double baseline = top + rowHeight * r + rowHeight * 0.75;
    for (const Glyph& glyph : rows[r]) {
      const double x = margin + px(glyph.x);
      const double w = px(glyph.width);
      const QString text = QString::fromStdString(glyph.text);
      painter.save();
      if (glyph.style.marker) {
        QFont small = font;
        small.setPixelSize(static_cast<int>(rowHeight * 0.45));
        painter.setFont(small);
        painter.setPen(kMarker);
        painter.drawRect(QRectF(x + 1, baseline - rowHeight * 0.6, w - 2, rowHeight * 0.7));
        painter.drawText(QRectF(x, baseline - rowHeight * 0.6, w, rowHeight * 0.7), Qt::AlignCenter, text);
      } else {
        // Each character is stretched to fill its cell at the pitch in force.
        painter.setFont(font);
        painter.setPen(kInk);
        painter.translate(x, baseline);
        // Scales so that the width of an "M" fills the glyph's cell at the pitch in force.
        painter.scale(w / advance, 1.0);
        painter.drawText(QPointF(0, 0), text);
      }
      painter.restore();
      if (glyph.style.underline)
        painter.fillRect(QRectF(x, baseline + rowHeight * 0.1, w, std::max(1.0, paper.dpi / 90.0)), kInk);
    }
  }
  if (!receipt.finished) {
    const double y = top + rowHeight * rows.size() + rowHeight * 0.5;
    painter.setPen(QPen(kMarker, 2, Qt::DashLine));
    painter.drawLine(QPointF(0, y), QPointF(width, y));
    QFont small = font;
    small.setPixelSize(static_cast<int>(rowHeight * 0.5));
    painter.setFont(small);
    painter.drawText(QRectF(0, y, width, rowHeight), Qt::AlignCenter,
                     QStringLiteral("unfinished: no form feed yet"));
  }
  return image;
}

// The text after the number must be exactly "in" or "mm". "72mm" is 2.835 inches, within the
// accepted range of 0.5 to 20, and is rounded to the nearest unit; "in" alone reads as 0 and is
// refused.
bool ParseWidth(const std::string& text, int& widthUnits) {
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  const std::string unit = end ? end : "";
  double inches;
  if (unit == "in")
    inches = value;
  else if (unit == "mm")
    inches = value / 25.4;
  else
    return false;
  if (!(inches > 0.5 && inches < 20)) return false;
  widthUnits = static_cast<int>(inches * kUnitsPerInch + 0.5);
  return true;
}

}  // namespace vprinter
