// SPDX-License-Identifier: MIT
#include "virtual_printer/render.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "virtual_printer/paper_window.h"

namespace virtual_printer {
namespace {

// Code page used to decode every receipt in these tests.
const kt7150::CodePage kPage("WINDOWS-1252");

QImage Draw(const std::string& bytes, Paper paper = {}) {
  // The appended form feed ends the receipt, so DecodeAll yields it; at(0) takes the first receipt
  // and throws if none was decoded.
  return RenderReceipt(DecodeAll(bytes + "\x0C", kPage).at(0), paper);
}

// The box around everything printed in rows [fromY, toY).
QRect Ink(const QImage& image, int fromY = 0, int toY = -1) {
  // A negative toY means down to the bottom of the image.
  if (toY < 0) toY = image.height();
  // Starts as a null rect, so the union with the first dark pixel becomes that pixel; an image
  // with no gray below 128 gives an empty box.
  QRect box;
  for (int y = fromY; y < toY; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

TEST(Render, WideIsTwiceAsWide) {
  double narrow = Ink(Draw("TALVORIX\r\n")).width();
  double wide = Ink(Draw("\x0ETALVORIX\r\n")).width();
  // The same text after a 0x0E byte must come out twice as wide, within 0.1.
  EXPECT_NEAR(wide / narrow, 2.0, 0.1);
}

TEST(Render, EightCpiIsWiderThanFifteen) {
  EXPECT_GT(Ink(Draw("\x1B:TOTAL $19.50\r\n")).width(), 1.5 * Ink(Draw("\x1BMTOTAL $19.50\r\n")).width());
}

TEST(Render, UnderlineOnlyUnderTheUnderlinedLine) {
  const Paper paper;
  // A row is a sixth of an inch and the text starts 0.3 inch down; at 180 dpi that is 30 px rows
  // under a 54 px margin.
  const int rowHeight = paper.dpi / 6;
  const int top = static_cast<int>(paper.dpi * 0.3);
  QImage image = Draw(
      "\x1B-1"
      "DATE : 12-15-2026\r\n\x1B-0"
      "DATE : 12-15-2026\r\n");
  // A rule the width of the text under row 0, none under row 1.
  auto ruleWidth = [&](int row) {
    // Only the bottom fifth of the row is searched, from 0.8 of its height to its end, so the
    // letters above are not counted.
    int y0 = top + rowHeight * row + static_cast<int>(rowHeight * 0.8);
    return Ink(image, y0, top + rowHeight * (row + 1)).width();
  };
  EXPECT_GT(ruleWidth(0), 0.9 * Ink(image, top, top + rowHeight).width());
  // An empty box has width 0, so any ink under row 1 fails.
  EXPECT_LE(ruleWidth(1), 0);
}

TEST(Render, ThirtyTwoCharactersAtEightCpiFitFourInches) {
  const std::string line = "\x1B:1. SODA POP           *1   $3.25\r\n";
  Paper narrow;
  ASSERT_TRUE(ParseWidth("72mm", narrow.widthUnits));
  const int rowHeight = narrow.dpi / 6;
  // On 72 mm paper the line needs exactly one more row, so it wraps once.
  EXPECT_EQ(Draw(line, narrow).height() - Draw(line).height(), rowHeight);
  EXPECT_LT(Draw(line, narrow).width(), Draw(line).width());
}

// Rows in [fromY, toY) with ink of the marker's red.
int RedRows(const QImage& image, int fromY, int toY) {
  int rows = 0;
  for (int y = fromY; y < toY; ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qRed(image.pixel(x, y)) > 150 && qGreen(image.pixel(x, y)) < 100) {
        ++rows;
        break;
      }
  return rows;
}

TEST(Render, PaperEndsAtItsLongestWithAMark) {
  const Paper paper;
  // kMaxPaperMetres is turned into inches by dividing by 0.0254, then into pixels.
  const int longest = static_cast<int>(kMaxPaperMetres / 0.0254 * paper.dpi);
  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "ROW " + std::to_string(i) + "\r\n";
  const QImage cut = Draw(rows);
  EXPECT_LE(cut.height(), longest);
  // The cut falls within two rows of the longest paper.
  EXPECT_GT(cut.height(), longest - 2 * paper.dpi / 6);
  EXPECT_GT(RedRows(cut, cut.height() - paper.dpi / 3, cut.height()), 0) << "no mark where the paper was cut";

  // A tenth of the rows, 100 of them, stays short of the bound and gets no mark.
  const QImage whole = Draw(rows.substr(0, rows.size() / 10));
  EXPECT_EQ(RedRows(whole, 0, whole.height()), 0);
}

// A printer told to stop does not wait for a long picture: the rows it had
// not reached are cut off under a mark, at once.
TEST(Render, AStoppedDrawEndsUnderAMarkWhereItStopped) {
  const Paper paper;
  const int rowHeight = paper.dpi / 6;
  const int top = static_cast<int>(paper.dpi * 0.3);
  std::string rows;
  for (int i = 0; i < 1000; ++i) rows += "ROW " + std::to_string(i) + "\r\n";
  const Receipt receipt = DecodeAll(rows + "\x0C", kPage).at(0);
  for (const int reached : {0, 10}) {
    SCOPED_TRACE(reached);
    int asked = 0;
    // The callback says stop on call reached+1, so that many rows are drawn: the reached rows plus
    // one for the mark, between the two margins.
    const QImage cut = RenderReceipt(receipt, paper, [&] { return ++asked > reached; });
    EXPECT_EQ(asked, reached + 1);
    EXPECT_EQ(cut.height(), 2 * top + rowHeight * (reached + 1));
    EXPECT_GT(RedRows(cut, cut.height() - top - rowHeight, cut.height()), 0) << "no mark where it stopped";
    // Ink above the mark row is missing only when no row was reached.
    EXPECT_EQ(Ink(cut, 0, cut.height() - top - rowHeight).isEmpty(), reached == 0);
  }
}

TEST(PaperWindow, KeepsTheNewestReceipts) {
  PaperWindow window;
  for (size_t i = 0; i < PaperWindow::kKeep + 5; ++i) {
    Printed printed;
    printed.port = "COM1";
    printed.receipt.bytes = i;
    printed.receipt.finished = true;
    window.Add(printed);
  }
  const QStringList captions = window.Captions();
  ASSERT_EQ(captions.size(), qsizetype(PaperWindow::kKeep));
  EXPECT_TRUE(captions.front().startsWith("COM1  12 cpi  5 bytes")) << captions.front().toStdString();
  // With kKeep + 5 added, the five oldest go; the newest has kKeep + 4 bytes.
  EXPECT_TRUE(captions.back().startsWith("COM1  12 cpi  104 bytes")) << captions.back().toStdString();
}

TEST(PaperWindow, KeepsNoMorePictureThanItsBound) {
  QTemporaryDir dir;
  const QString tall = dir.filePath("tall.png");
  // Each picture is just over a third of kKeepPixels, so three would pass the bound.
  QImage picture(1000, static_cast<int>(PaperWindow::kKeepPixels / 1000 / 3 + 1), QImage::Format_RGB32);
  picture.fill(Qt::white);
  ASSERT_TRUE(picture.save(tall));
  PaperWindow window;
  Printed printed;
  printed.port = "LPT1";
  printed.png = tall.toStdString();
  for (int i = 0; i < 5; ++i) window.Add(printed);
  EXPECT_EQ(window.Captions().size(), 2) << "each picture a third of the bound";
}

TEST(Render, WidthSetting) {
  int units = 0;
  EXPECT_TRUE(ParseWidth("4in", units));
  EXPECT_EQ(units, 4 * kUnitsPerInch);
  EXPECT_TRUE(ParseWidth("80mm", units));
  // 80 mm is about 3.15 in; 1134 units for it means about 360 units per inch.
  EXPECT_EQ(units, 1134);
  // These cover no text, no unit, a space before the unit, zero, a negative width and a width too
  // large.
  for (const char* bad : {"", "80", "4 in", "0mm", "-3in", "1000in"})
    EXPECT_FALSE(ParseWidth(bad, units)) << bad;
}

}  // namespace
}  // namespace virtual_printer
