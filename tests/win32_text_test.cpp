// SPDX-License-Identifier: MIT
// The code page and the receipt's date and time through Windows' own
// tables, under Wine.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/behaviour.h"
#include "core/codepage.h"
#include "core/receipt_stream.h"

namespace kt7150 {
namespace {

TEST(Win32CodePage, EveryByteSurvivesDecodeAndEncode) {
  for (const char* name : {"WINDOWS-1252", "WINDOWS-1251", "CP437", "ISO-8859-7", "BIG5"}) {
    SCOPED_TRACE(name);
    const CodePage page(name);
    // Byte 0x00 is left out; each other byte, taken alone, must come back unchanged from Decode
    // then Encode, so for BIG5 even a lone lead byte has to survive.
    for (int b = 0x01; b <= 0xFF; ++b) {
      const std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(page.Encode(page.Decode(byte)), byte) << "byte 0x" << std::hex << b;
    }
  }
}

TEST(Win32CodePage, TextsComeBackWhole) {
  struct Case {
    const char* page;
    std::string utf8;
    std::string bytes;
  };
  for (const Case& c : {Case{"WINDOWS-1252",
                             "Caf\xC3\xA9 \xE2\x82\xAC"
                             "5",
                             "Caf\xE9 \x80"
                             "5"},
                        Case{"WINDOWS-1251", "\xD0\x9F\xD1\x80\xD0\xB8", "\xCF\xF0\xE8"},
                        Case{"BIG5", "\xE4\xB8\xAD\xE6\x96\x87 OK", "\xA4\xA4\xA4\xE5 OK"}}) {
    SCOPED_TRACE(c.page);
    const CodePage page(c.page);
    // Each case is checked both ways, so the page must map the UTF-8 text to exactly these bytes
    // and back.
    EXPECT_EQ(page.Encode(c.utf8), c.bytes);
    EXPECT_EQ(page.Decode(c.bytes), c.utf8);
  }
}

TEST(Win32CodePage, CharactersThePageLacksBecomeQuestionMarks) {
  std::vector<size_t> lacking;
  // a, Greek Omega (2 bytes), CJK (3 bytes), b; a stray continuation byte.
  EXPECT_EQ(CodePage("WINDOWS-1252")
                .Encode("a\xCE\xA9\xE4\xB8\xAD"
                        "b\x80",
                        &lacking),
            "a??b?");
  // The indices are byte offsets into the input: 'a' is at 0, the Omega starts at 1, the CJK
  // character at 3, 'b' at 6 and the stray byte at 7, so each lacking character is recorded once,
  // at its first byte.
  EXPECT_EQ(lacking, (std::vector<size_t>{1, 3, 7}));
}

TEST(Win32CodePage, Big5KnowsItsLeadBytesAndKeepsALoneOne) {
  const CodePage big5("BIG5");
  EXPECT_TRUE(big5.IsLeadByte(0xA4));
  EXPECT_FALSE(big5.IsLeadByte('A'));
  // The lead byte 0xA4 is checked with nothing after it and again before "\r\n", and must still
  // come back as it was.
  for (const std::string& bytes : {std::string("\xA4"), std::string("x\xA4\r\n")}) {
    EXPECT_EQ(big5.Encode(big5.Decode(bytes)), bytes);
  }
}

TEST(Win32CodePage, RefusalsNameTheSettingAndThePage) {
  for (const char* name : {"NO-SUCH-PAGE", "CP99999", "", "UTF-16"}) {
    SCOPED_TRACE(name);
    try {
      // Every name here, the empty one included, must throw, and the message must begin with the
      // setting's name and a colon.
      CodePage::FromSetting("codepage", name);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()).rfind("codepage: ", 0), 0u) << e.what();
    }
  }
}

TEST(Win32CodePage, TheDefaultIsTheSystemsAnsiPage) {
  const CodePage page = CodePage::FromLocale();
  const std::string ansi = std::to_string(GetACP());
  // The page is matched to the ANSI page by finding the number GetACP returns inside its name, and
  // ASCII must pass through unchanged.
  EXPECT_NE(page.Name().find(ansi), std::string::npos) << page.Name() << " for ANSI page " << ansi;
  EXPECT_EQ(page.Encode("A-z"), "A-z");
}

// Wine takes the user's regional settings from the Unix locale the test
// runs in (LC_ALL=en_US.UTF-8): short date M/d/yyyy, long time h:mm:ss tt.
TEST(Win32ReceiptDate, TheLocalesShortDateAndLongTime) {
  std::tm when{};
  when.tm_year = 2026 - 1900;
  // tm_mon counts from 0, so 11 is December, and tm_year counts from 1900.
  when.tm_mon = 11;
  when.tm_mday = 17;
  when.tm_wday = 4;
  when.tm_hour = 14;
  when.tm_min = 5;
  when.tm_sec = 9;
  // The clock is a lambda that returns the fixed time, so piece 3, the date line, is predictable.
  const auto pieces = BuildSerialStream(
      kPitch12, "", kPitchdemoBehaviour, [&] { return when; }, CodePage("WINDOWS-1252"));
  EXPECT_EQ(pieces.at(3).bytes, kUnderlineOn + "DATE : 12/17/2026  TIME : 2:05:09 PM\r\n");
}

TEST(Win32ReceiptDate, TheSystemClockIsLocalTime) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = SystemClock();
  std::tm copy = local;
  // mktime reads the tm as local time, so a local reading lands within 2 seconds of now, while a
  // UTC one would be off by the zone's offset.
  EXPECT_LE(std::llabs(static_cast<long long>(std::mktime(&copy) - now)), 2);
}

}  // namespace
}  // namespace kt7150
