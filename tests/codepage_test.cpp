#include "codepage.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace kt7150 {
namespace {

using test::ScopedEnv;

TEST(CodePage, EveryByteSurvivesDecodeAndEncode) {
  for (const char* name : {"WINDOWS-1252", "ISO-8859-1", "KOI8-R", "ISO-8859-7"}) {
    SCOPED_TRACE(name);
    CodePage page(name);
    for (int b = 0x01; b <= 0xFF; ++b) {
      std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(page.Encode(page.Decode(byte)), byte) << "byte 0x" << std::hex << b;
    }
  }
}

TEST(CodePage, UnassignedWindows1252BytesDecodeToTheirC1Twins) {
  CodePage page("WINDOWS-1252");
  EXPECT_EQ(page.Decode("\x81\x8D\x8F\x90\x9D"), "\u0081\u008D\u008F\u0090\u009D");
  EXPECT_EQ(page.Decode("\x80\xE9"), "\u20AC\u00E9");
}

TEST(CodePage, CharactersThePageLacksBecomeQuestionMarks) {
  CodePage page("WINDOWS-1252");
  EXPECT_EQ(page.Encode("caf\u00E9 \u20AC5 \u65E5\u672C \U0001F600!"), "caf\xE9 \x80" "5 ?? ?!");
  // U+0080 is no twin: 0x80 is the euro sign here.
  EXPECT_EQ(page.Encode("\u0080"), "?");
}

TEST(CodePage, Big5KnowsItsLeadBytes) {
  CodePage big5("BIG5");
  EXPECT_EQ(big5.Decode("\xAA\x60\xAD\xB5"), "\u6CE8\u97F3");
  EXPECT_TRUE(big5.IsLeadByte(0xAA));
  EXPECT_FALSE(big5.IsLeadByte('\n'));
  EXPECT_FALSE(CodePage("WINDOWS-1252").IsLeadByte(0xAA));
}

TEST(CodePage, UnknownNameIsRefused) {
  EXPECT_THROW(CodePage("NO-SUCH-PAGE"), std::invalid_argument);
}

TEST(CodePage, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> setting, lcAll;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "C", "WINDOWS-1252"},
      {std::nullopt, "C.UTF-8", "WINDOWS-1252"},
      {std::nullopt, "no_SUCH.locale", "WINDOWS-1252"},
      {"CP437", "C.UTF-8", "CP437"},
      {"", "C", "WINDOWS-1252"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ScopedEnv setting("KT7150_CODEPAGE", c.setting);
    ScopedEnv lcAll("LC_ALL", c.lcAll);
    EXPECT_EQ(CodePage::FromEnvironment().Name(), c.expected);
  }
}

}  // namespace
}  // namespace kt7150
