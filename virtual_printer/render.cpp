// SPDX-License-Identifier: MIT
#include "virtual_printer/render.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cstdlib>

namespace virtual_printer {
namespace {

const QColor kPaper(0xFB, 0xFA, 0xF4);
const QColor kInk(0x1A, 0x1A, 0x28);
const QColor kMarker(0xC0, 0x20, 0x20);

// A red dashed line across the paper at `y`, with `text` under it.
void DrawNote(QPainter& painter, QFont font, double y, double width, double rowHeight, const QString& text) {
  painter.setPen(QPen(kMarker, 2, Qt::DashLine));
  painter.drawLine(QPointF(0, y), QPointF(width, y));
  font.setPixelSize(static_cast<int>(rowHeight * 0.5));
  painter.setFont(font);
  painter.drawText(QRectF(0, y, width, rowHeight), Qt::AlignCenter, text);
}

}  // namespace

QImage RenderReceipt(const Receipt& receipt, const Paper& paper, const std::function<bool()>& stop) {
  // This converts layout units to pixels at the paper's dpi.
  auto px = [&](double units) { return units * paper.dpi / kUnitsPerInch; };
  const std::vector<Row> rows = Layout(receipt, paper.widthUnits);
  // At 180 dpi a row is 30 px, the side margin 27 px and the top 54 px.
  const double rowHeight = paper.dpi / 6.0;  // 6 lines to the inch
  const double margin = paper.dpi * 0.15;
  const double top = paper.dpi * 0.3;
  const int width = static_cast<int>(px(paper.widthUnits) + 2 * margin);
  auto heightOf = [&](size_t lines) {
    // top counts twice, as the space above the rows and below them.
    return static_cast<int>(top * 2 + rowHeight * static_cast<double>(lines));
  };

  QStringList notes;
  if (const std::string_view note = EndNote(receipt); !note.empty())
    notes << QString::fromUtf8(note.data(), static_cast<qsizetype>(note.size()));
  // This is the longest paper in pixels: metres divided by 0.0254 gives inches.
  const double longest = kMaxPaperMetres / 0.0254 * paper.dpi;
  size_t shown = rows.size();
  const bool tooLong = heightOf(shown + notes.size()) > longest;
  // The rows shown leave room for the notes and one more row for the cut note. For example, if
  // longest came to 3054 px with top 54 and rows of 30, that gives 98 rows, minus one note and the
  // cut note, so 96.
  if (tooLong) shown = static_cast<size_t>((longest - top * 2) / rowHeight) - notes.size() - 1;

  QImage image(width, heightOf(shown + notes.size() + (tooLong ? 1 : 0)), QImage::Format_RGB32);
  image.fill(kPaper);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::TextAntialiasing);
  QFont font(QStringLiteral("Liberation Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(static_cast<int>(rowHeight * 0.8));
  const QFontMetricsF metrics(font);
  // The width of 'M' is taken as the font's natural cell width, which each glyph is scaled
  // against.
  const double advance = metrics.horizontalAdvance(QLatin1Char('M'));

  size_t drawn = 0;
  // stop is checked before each row, and an empty stop never halts the drawing.
  for (; drawn < shown && !(stop && stop()); ++drawn) {
    const double baseline = top + rowHeight * static_cast<double>(drawn) + rowHeight * 0.75;
    for (const Glyph& glyph : rows[drawn]) {
      const double x = margin + px(glyph.x);
      const double w = px(glyph.width);
      const QString text = QString::fromStdString(glyph.text);
      painter.save();
      if (glyph.style.marker) {
        QFont small = font;
        small.setPixelSize(static_cast<int>(rowHeight * 0.45));
        painter.setFont(small);
        painter.setPen(kMarker);
        // A marker glyph is drawn as a small red boxed label instead of a character.
        painter.drawRect(QRectF(x + 1, baseline - rowHeight * 0.6, w - 2, rowHeight * 0.7));
        painter.drawText(QRectF(x, baseline - rowHeight * 0.6, w, rowHeight * 0.7), Qt::AlignCenter, text);
      } else {
        // Each character is stretched to fill its cell at the pitch in force.
        painter.setFont(font);
        painter.setPen(kInk);
        painter.translate(x, baseline);
        // For example, a 20 px cell with a 15 px advance stretches the text 1.33 times across.
        painter.scale(w / advance, 1.0);
        painter.drawText(QPointF(0, 0), text);
      }
      // Restoring first means the underline is drawn in unscaled page coordinates, at its true
      // width.
      painter.restore();
      if (glyph.style.underline)
        painter.fillRect(QRectF(x, baseline + rowHeight * 0.1, w, std::max(1.0, paper.dpi / 90.0)), kInk);
    }
  }
  if (drawn < shown) {
    // Prepending puts the stop or cut note directly under the last row drawn, before any end note.
    notes.prepend(
        QStringLiteral("the printer stopped: %1 more rows are in the text file").arg(rows.size() - drawn));
  } else if (tooLong) {
    notes.prepend(QStringLiteral("paper cut: %1 more rows are in the text file").arg(rows.size() - shown));
  }
  // Each note takes the row after the previous one, starting at the first row not drawn, with its
  // dashed line through the row's middle.
  for (qsizetype i = 0; i < notes.size(); ++i)
    DrawNote(painter, font,
             top + rowHeight * static_cast<double>(drawn + static_cast<size_t>(i)) + rowHeight * 0.5, width,
             rowHeight, notes[i]);
  painter.end();
  // A picture cut short ends under its marks.
  if (drawn < shown) return image.copy(0, 0, width, heightOf(drawn + notes.size()));
  return image;
}

bool ParseWidth(const std::string& text, int& widthUnits) {
  char* end = nullptr;
  // strtod reads the leading number, and the rest must be exactly "in" or "mm". For example,
  // "80mm" is about 3.15 in, while "80 mm" leaves " mm" and is refused.
  double value = std::strtod(text.c_str(), &end);
  const std::string unit = end ? end : "";
  double inches;
  if (unit == "in")
    inches = value;
  else if (unit == "mm")
    inches = value / 25.4;
  else
    return false;
  // A NaN fails this comparison too, as does anything at or outside 0.5 and 20 inches.
  if (!(inches > 0.5 && inches < 20)) return false;
  // Adding 0.5 rounds to the nearest unit.
  widthUnits = static_cast<int>(inches * kUnitsPerInch + 0.5);
  return true;
}

}  // namespace virtual_printer
