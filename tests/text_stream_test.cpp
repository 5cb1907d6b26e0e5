// SPDX-License-Identifier: MIT
// A text to print as the printer's bytes, as kt7150-print and the CUPS
// filter send it.
#include "core/text_stream.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace kt7150 {
namespace {

// The receipt's opening at test::Noon and 12 cpi, as the receipt cases expect; kReceiptEnd follows
// the body.
const std::string kReceiptAtNoon =
    "\x07\x1BP\x0ETALVORIX KT7150\r\n\x14\r\n\x1B-1DATE : 12-15-2026 TIME : 12:00:00\r\n\x1B-0";
// It begins with a line end, so a body whose last line has none still gets one.
const std::string kReceiptEnd = "\r\n\x0E-- Thank You --\r\n\x14\x0C";

TEST(TextStream, TextToBytes) {
  struct Case {
    const char* name;
    std::string text;
    TextForm form;
    char pitch;
    const char* page;
    std::string bytes;
    Lacking lacking;
  };
  // Plain output is the pitch's code, the text with every line end made CR LF, then \x0C; a last
  // line with no end gets one, an empty text none. In "\n\r\r\n\n", \n, \r, \r\n and \n are four
  // ends, \r\n counting once. In Shift_JIS the two characters become 93 FA and 96 7B, the 7B
  // showing as '{'. Raw gives the text's bytes untouched, even \xFF, with no pitch code and no
  // \x0C.
  const Case cases[] = {
      {"12 cpi", "TOTAL 3.25\n", TextForm::Plain, kPitch12, "CP437", "\x1BPTOTAL 3.25\r\n\x0C", {}},
      {"15 cpi", "A\n", TextForm::Plain, kPitch15, "CP437", "\x1BMA\r\n\x0C", {}},
      {"8 cpi", "A\n", TextForm::Plain, kPitch8, "CP437", "\x1B:A\r\n\x0C", {}},
      {"every line end",
       "a\r\nb\rc\nd",
       TextForm::Plain,
       kPitch12,
       "CP437",
       "\x1BPa\r\nb\r\nc\r\nd\r\n\x0C",
       {}},
      {"blank lines kept", "\n\r\r\n\n", TextForm::Plain, kPitch12, "CP437", "\x1BP\r\n\r\n\r\n\r\n\x0C", {}},
      {"form feed in the text",
       "page 1\fpage 2\n",
       TextForm::Plain,
       kPitch12,
       "CP437",
       "\x1BPpage 1\fpage 2\r\n\x0C",
       {}},
      {"empty", "", TextForm::Plain, kPitch12, "CP437", "\x1BP\x0C", {}},
      {"printer codes pass",
       "\x0EWIDE\x14\n\x1B-1under\x1B-0\n",
       TextForm::Plain,
       kPitch12,
       "CP437",
       "\x1BP\x0EWIDE\x14\r\n\x1B-1under\x1B-0\r\n\x0C",
       {}},
      {"code page",
       "caf\u00E9 \u00A3\n",
       TextForm::Plain,
       kPitch12,
       "CP437",
       "\x1BPcaf\x82 \x9C\r\n\x0C",
       {}},
      {"stand-ins counted, the first placed",
       "ok\n\u00E9t\u00E9 \u20AC5 \u65E5\n\u20AC",
       TextForm::Plain,
       kPitch12,
       "CP437",
       "\x1BPok\r\n\x82t\x82 ?5 ?\r\n?\r\n\x0C",
       {3, 2, 5}},
      {"double-byte page",
       "\u65E5\u672C\n",
       TextForm::Plain,
       kPitch12,
       "SHIFT_JIS",
       "\x1BP\x93\xFA\x96{\r\n\x0C",
       {}},
      {"receipt",
       "1. SODA POP\nTOTAL 3.25",
       TextForm::Receipt,
       kPitch12,
       "WINDOWS-1252",
       kReceiptAtNoon + "1. SODA POP\r\nTOTAL 3.25" + kReceiptEnd,
       {}},
      {"receipt, stand-in",
       "\u20AC\u0100",
       TextForm::Receipt,
       kPitch12,
       "WINDOWS-1252",
       kReceiptAtNoon + "\x80?" + kReceiptEnd,
       {1, 1, 2}},
      {"receipt, empty", "", TextForm::Receipt, kPitch12, "WINDOWS-1252", kReceiptAtNoon + kReceiptEnd, {}},
      {"raw", "\xFF\n\r\x1BM\u00E9", TextForm::Raw, kPitch12, "CP437", "\xFF\n\r\x1BM\u00E9", {}},
      {"raw, empty", "", TextForm::Raw, kPitch12, "CP437", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case converts with the fixed clock test::Noon, so receipts compare byte for byte.
    const TextBytes out = TextStream(c.text, c.form, c.pitch, CodePage(c.page), test::Noon);
    EXPECT_EQ(out.bytes, c.bytes);
    EXPECT_EQ(out.lacking.count, c.lacking.count);
    EXPECT_EQ(out.lacking.line, c.lacking.line);
    EXPECT_EQ(out.lacking.column, c.lacking.column);
  }
}

// The receipt is what KT7150 sends through a serial port with that body,
// whose editor holds CR LF line ends.
TEST(TextStream, ReceiptIsKT7150sSerialReceipt) {
  for (char pitch : {kPitch15, kPitch12, kPitch8}) {
    // The text's lone LF after "A" becomes CR LF, so the output matches KT7150's serial receipt
    // for a body with CR LF ends, at each of the three pitches.
    EXPECT_EQ(TextStream("A\nB\r\n", TextForm::Receipt, pitch, CodePage("WINDOWS-1252"), test::Noon).bytes,
              test::WireReceipt(true, kKT7150Behaviour, pitch, "A\r\nB\r\n"));
  }
}

TEST(TextStream, PitchOfCpi) {
  EXPECT_EQ(PitchOfCpi("15"), kPitch15);
  EXPECT_EQ(PitchOfCpi("12"), kPitch12);
  EXPECT_EQ(PitchOfCpi("8"), kPitch8);
  // Only the exact strings match: "8 " with its trailing space, "10", "M" and "" all give 0.
  for (const char* other : {"", "10", "8 ", "M"}) EXPECT_EQ(PitchOfCpi(other), 0) << other;
}

}  // namespace
}  // namespace kt7150
