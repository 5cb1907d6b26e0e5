// SPDX-License-Identifier: MIT
#include "virtual_printer/decoder.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace virtual_printer {
namespace {

// Every case decodes text through Windows-1252, where 0xE9 is é and 0x80 is €, as the code page
// case expects.
const kt7150::CodePage kPage("WINDOWS-1252");

// Builds a Style from a pitch letter ('P' by default, 'M' and ':' in the pitch cases) plus the
// wide, underline and marker flags. Marker is set on the runs that show undecoded bytes.
Style S(char pitch = 'P', bool wide = false, bool underline = false, bool marker = false) {
  return {pitch, wide, underline, marker};
}

// A Line is a list of runs, each with an x position, a column, a style and text. At pitch P one
// column is 30 units: after the wide "WI" (4 columns), "n" starts at x 120, column 4.
TEST(Decoder, LinesAndAttributes) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<Line> lines;
    // Counts the control bytes and escape sequences the decoder did not recognise. Each is shown
    // as a marker run whose width is the length of its text: "<01>" is 4 columns, so "b" starts at
    // x 150, column 5.
    int unknown = 0;
  };
  const Case cases[] = {
      {"plain text at 12 cpi", "AB\r\n", {{{{0, 0, S(), "AB"}}}}},
      {"pitch 15", "\x1BMab\n", {{{{0, 0, S('M'), "ab"}}}}},
      {"pitch 8", "\x1B:ab\n", {{{{0, 0, S(':'), "ab"}}}}},
      {"wide ends at DC4", "\x0EWI\x14n\n", {{{{0, 0, S('P', true), "WI"}, {120, 4, S(), "n"}}}}},
      {"wide ends at the line end", "\x0EW\nn\n", {{{{0, 0, S('P', true), "W"}}}, {{{0, 0, S(), "n"}}}}},
      {"underline carries over lines",
       "\x1B-1a\nb\x1B-0c\n",
       {{{{0, 0, S('P', false, true), "a"}}}, {{{0, 0, S('P', false, true), "b"}, {30, 1, S(), "c"}}}}},
      {"CR overprints", "abc\rX\n", {{{{0, 0, S(), "abc"}, {0, 0, S(), "X"}}}}},
      {"empty line", "\r\n\r\n", {{}, {}}},
      {"text decoded in the code page", "caf\xE9\x80\n", {{{{0, 0, S(), "caf\u00E9\u20AC"}}}}},
      {"unknown control kept",
       "a\x01"
       "b\n",
       {{{{0, 0, S(), "a"}, {30, 1, S('P', false, false, true), "<01>"}, {150, 5, S(), "b"}}}},
       1},
      {"unknown escape kept",
       "\x1B"
       "E\x1B-2\n",
       {{{{0, 0, S('P', false, false, true), "<ESC 45>"},
          {240, 8, S('P', false, false, true), "<ESC - 32>"}}}},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A form feed is added to every case, so each one decodes to exactly one finished receipt.
    std::vector<Receipt> receipts = DecodeAll(c.bytes + "\x0C", kPage);
    ASSERT_EQ(receipts.size(), 1u);
    EXPECT_EQ(receipts[0].lines, c.lines);
    EXPECT_EQ(receipts[0].unknown, c.unknown);
    EXPECT_TRUE(receipts[0].finished);
  }
}

// The 9 bytes of the first receipt count its bell, the escape, "one", CR LF and the form feed. The
// second receipt keeps the pitch ':' set in the first.
TEST(Decoder, ReceiptsEndAtFormFeedAndTheRestStaysOpen) {
  Decoder decoder(kPage);
  decoder.Feed(
      "\x07\x1B:one\r\n\x0C\x07\x07two\x0C"
      "thr");
  // "three" is split across two Feed calls and, with no form feed after it, stays the open
  // receipt.
  decoder.Feed("ee");
  std::vector<Receipt> done = decoder.TakeFinished();
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(done[0].pitch, ':');
  EXPECT_EQ(done[0].bells, 1);
  EXPECT_EQ(done[0].bytes, 9u);
  EXPECT_EQ(done[1].bells, 2);
  EXPECT_EQ(done[1].pitch, ':') << "the pitch stays in force";
  EXPECT_EQ(done[1].lines.size(), 1u) << "FF ends the line it is on";
  ASSERT_TRUE(decoder.HasOpen());
  // Open returns the unfinished receipt without finishing it, so TakeFinished then returns
  // nothing.
  Receipt open = decoder.Open();
  EXPECT_FALSE(open.finished);
  EXPECT_EQ(open.lines, (std::vector<Line>{{{{0, 0, S(':'), "three"}}}}));
  EXPECT_TRUE(decoder.TakeFinished().empty());
}

TEST(Decoder, SequencesSplitAcrossReads) {
  Decoder decoder(kPage);
  // Feeding one byte at a time makes the decoder hold partial escape sequences between calls.
  for (char byte : std::string("\x1B-1\x1BMu\n\x0C")) decoder.Feed(std::string(1, byte));
  std::vector<Receipt> done = decoder.TakeFinished();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].lines, (std::vector<Line>{{{{0, 0, S('M', false, true), "u"}}}}));
}

TEST(Decoder, ALongReceiptComesInPartsThatTogetherHoldIt) {
  // Lines of 18 bytes after a 2-byte pitch: the first cut falls inside a line.
  const std::string line = "0123456789ABCDEF\r\n";
  std::string bytes = "\x1B:";
  std::string text;
  // The text is over twice kMaxReceiptBytes, so it is cut into two full parts and a rest. The
  // rest's size adds 1 for the form feed.
  while (bytes.size() < 2 * kMaxReceiptBytes + 1000) {
    bytes += line;
    text += "0123456789ABCDEF\n";
  }
  std::vector<Receipt> parts = DecodeAll(bytes + "\x0C", kPage);
  ASSERT_EQ(parts.size(), 3u);
  std::string joined;
  const std::string continues = "\n--- continues in the next receipt ---\n";
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE(i);
    const bool last = i + 1 == parts.size();
    EXPECT_EQ(parts[i].bytes, last ? bytes.size() + 1 - 2 * kMaxReceiptBytes : kMaxReceiptBytes);
    EXPECT_EQ(parts[i].continues, !last);
    EXPECT_EQ(parts[i].finished, last);
    EXPECT_EQ(parts[i].pitch, kt7150::kPitch8) << "the pitch stays in force";
    // Each continued part ends with the continuation notice. Stripping it and joining the parts
    // must give back every line once, including the line cut in two.
    std::string part = RenderText(parts[i], false);
    if (!last) {
      ASSERT_TRUE(part.ends_with(continues));
      part.resize(part.size() - continues.size());
    }
    joined += part;
  }
  EXPECT_EQ(joined, text);
}

TEST(Decoder, TheDemoReceipt) {
  std::string wire = kt7150::test::WireReceipt(true, kt7150::kKT7150Behaviour, ':', "1. SODA POP\r\n");
  std::vector<Receipt> receipts = DecodeAll(wire, kPage);
  ASSERT_EQ(receipts.size(), 1u);
  // In plain rendering a wide character is followed by a space, and an underlined one by a
  // combining U+0332.
  EXPECT_EQ(RenderText(receipts[0], false),
            "T A L V O R I X   K T 7 1 5 0 \n"
            "\n"
            "D\u0332A\u0332T\u0332E\u0332 \u0332:\u0332 \u0332"
            "1\u03322\u0332-\u0332"
            "1\u0332"
            "5\u0332-\u0332"
            "2\u0332"
            "0\u03322\u0332"
            "6\u0332 \u0332T\u0332I\u0332M\u0332E\u0332"
            " \u0332:\u0332 \u0332"
            "1\u03322\u0332:\u0332"
            "0\u0332"
            "0\u0332:\u0332"
            "0\u0332"
            "0\u0332\n"
            "1. SODA POP\n"
            "\n"
            "- -   T h a n k   Y o u   - - \n");
  // The first line is 15 wide characters of 2 bytes plus a newline (31 bytes), and an empty line
  // follows, so byte 32 starts the date line. Terminal rendering marks underline there with an
  // escape instead.
  EXPECT_EQ(RenderText(receipts[0], true).substr(32, 13), "\x1B[4mDATE : 12");
}

TEST(Layout, WrapsAtThePrintableWidth) {
  // At pitch ':' 32 characters fill exactly 4 inches. A 4-inch width keeps them on one row, while
  // 72 mm (about 2.83 inches) wraps the rest to a second row at x 0.
  Receipt receipt = DecodeAll("\x1B:" + std::string(32, 'x') + "\r\n\x0C", kPage)[0];
  EXPECT_EQ(Layout(receipt, 4 * kUnitsPerInch).size(), 1u);
  std::vector<Row> rows = Layout(receipt, 72 * kUnitsPerInch / 25.4);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1].front().x, 0);
  EXPECT_EQ(rows[0].size() + rows[1].size(), 32u);
}

TEST(Layout, CarriageReturnGoesBackToTheFirstRow) {
  Receipt receipt = DecodeAll("abcdef\rX\n\x0C", kPage)[0];
  // A width of 4 * 30 units holds 4 columns at pitch P, so "abcdef" wraps after "abcd". The
  // carriage return puts "X" back on the first row at x 0, not the row being written.
  std::vector<Row> rows = Layout(receipt, 4 * 30);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].back().text, "X");
  EXPECT_EQ(rows[0].back().x, 0);
}

}  // namespace
}  // namespace virtual_printer
