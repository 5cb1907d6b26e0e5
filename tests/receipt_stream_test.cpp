// SPDX-License-Identifier: MIT
#include "core/receipt_stream.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace kt7150 {
namespace {

using test::ScopedEnv;

// The fields are stored as std::tm counts them, with years from 1900 and months from 0, so
// At(2003, 3, 7, 14, 5, 9) holds tm_year 103 and tm_mon 2; every other field stays zero.
std::tm At(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

// Hands out its readings in order, so a test sees how often it was read.
struct FakeClock {
  // Readings are handed out by index; readings.at throws std::out_of_range once a build asks for
  // more readings than were given.
  std::vector<std::tm> readings;
  size_t reads = 0;
  // The lambda captures this, so the FakeClock must outlive the returned clock; a copied FakeClock
  // counts its reads separately.
  LocalTimeSource AsClock() {
    return [this] { return readings.at(reads++); };
  }
};

// Joins the wire bytes of every piece, so streams cut into pieces differently can still be
// compared as the bytes sent.
std::string Wire(const std::vector<Piece>& pieces) {
  std::string out;
  for (const Piece& p : pieces) out += WireBytes(p);
  return out;
}

class ReceiptStream : public ::testing::Test {
 protected:
  // LC_ALL is set to C for every fixture test, so the date line does not follow the user's locale.
  ScopedEnv lcAll_{"LC_ALL", "C"};
  CodePage page_{"WINDOWS-1252"};
  FakeClock clock_{{At(2003, 3, 7, 14, 5, 9), At(2003, 3, 7, 14, 5, 9)}};
};

// kLineA and kLineB are the date lines that the pitchdemo and KT7150 behaviours give at 2003-03-07
// 14:05:09: a two-digit year with slashes and two spaces, or a four-digit year with dashes and one
// space.
const std::string kBody = "1. SODA POP\r\nTOTAL $3.25";
const std::string kLineA = "\x1B-1DATE : 03/07/03  TIME : 14:05:09\r\n";
const std::string kLineB = "\x1B-1DATE : 03-07-2003 TIME : 14:05:09\r\n";

TEST_F(ReceiptStream, PiecesByteForByte) {
  struct Case {
    const char* name;
    bool serial;
    Behaviour behaviour;
    std::vector<Piece> expected;
  };
  auto serial = [](const std::string& line) {
    return std::vector<Piece>{
        {"\x07\x1BP"}, {"\x0ETALVORIX KT7150\r\n"}, {"\x14\r\n"}, {line},  {"\x1B-0" + kBody},
        {"\r\n"},      {"\x0E-- Thank You --\r\n"}, {"\x14"},     {"\x0C"}};
  };
  // The serial cases share one shape. Parallel A drops the line end after "\x14" and the separate
  // line end after the body. Parallel B marks three pieces true in their place.
  const Case cases[] = {
      {"serial A", true, kPitchdemoBehaviour, serial(kLineA)},
      {"serial B", true, kKT7150Behaviour, serial(kLineB)},
      {"parallel A",
       false,
       kPitchdemoBehaviour,
       {{"\x07\x1BP"},
        {"\x0ETALVORIX KT7150\r\n"},
        {"\x14"},
        {kLineA},
        {"\x1B-0" + kBody},
        {"\x0E-- Thank You --\r\n"},
        {"\x14"},
        {"\x0C"}}},
      {"parallel B",
       false,
       kKT7150Behaviour,
       {{"\x07\x1BP", true},
        {"\x0ETALVORIX KT7150\r\n"},
        {"\x14", true},
        {kLineB},
        {"\x1B-0" + kBody, true},
        {"\x0E-- Thank You --\r\n"},
        {"\x14"},
        {"\x0C"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh clock, so reads starts at 0 and the two-read check holds for each
    // build on its own.
    FakeClock clock{{At(2003, 3, 7, 14, 5, 9), At(2003, 3, 7, 14, 5, 9)}};
    auto build = c.serial ? BuildSerialStream : BuildParallelStream;
    EXPECT_EQ(build(kPitch12, kBody, c.behaviour, clock.AsClock(), page_), c.expected);
    // One reading gives the date and the other gives the time; the midnight test depends on this.
    EXPECT_EQ(clock.reads, 2u);
  }
}

TEST_F(ReceiptStream, PrintedParallelIsSerialWithLineEndAfterPitch) {
  // The clock is copied before either build, so both builds get the same two readings. Reusing
  // clock_ would run past its readings.
  FakeClock again = clock_;
  std::string serial = Wire(BuildSerialStream(kPitch8, kBody, kKT7150Behaviour, clock_.AsClock(), page_));
  std::string parallel = Wire(BuildParallelStream(kPitch8, kBody, kKT7150Behaviour, again.AsClock(), page_));
  // The parallel wire is the serial wire with "\r\n" put after its first three bytes, the opening
  // piece.
  EXPECT_EQ(parallel, serial.substr(0, 3) + "\r\n" + serial.substr(3));
}

TEST_F(ReceiptStream, EmptyBodyKeepsItsLineEnds) {
  auto serial = BuildSerialStream(kPitch15, "", kKT7150Behaviour, clock_.AsClock(), page_);
  EXPECT_EQ(serial[4], Piece{"\x1B-0"});
  EXPECT_EQ(serial[5], Piece{"\r\n"});
  // Resetting reads lets the fixture clock hand out its two readings again.
  clock_.reads = 0;
  auto parallel = BuildParallelStream(kPitch15, "", kKT7150Behaviour, clock_.AsClock(), page_);
  EXPECT_EQ(parallel[4], (Piece{"\x1B-0", true}));
}

TEST_F(ReceiptStream, BodyWithoutFinalBreakRunsIntoThanksOnlyOnParallelA) {
  struct Case {
    bool serial;
    Behaviour behaviour;
    std::string betweenBodyAndThanks;
  };
  // Only parallel with the pitchdemo behaviour puts nothing between a body that lacks a final line
  // break and the thanks line.
  for (const Case& c : {Case{true, kPitchdemoBehaviour, "\r\n"}, Case{true, kKT7150Behaviour, "\r\n"},
                        Case{false, kPitchdemoBehaviour, ""}, Case{false, kKT7150Behaviour, "\r\n"}}) {
    SCOPED_TRACE(testing::Message() << "serial " << c.serial);
    clock_.reads = 0;
    auto build = c.serial ? BuildSerialStream : BuildParallelStream;
    std::string wire = Wire(build(kPitch12, "END", c.behaviour, clock_.AsClock(), page_));
    EXPECT_NE(wire.find("END" + c.betweenBodyAndThanks + "\x0E-- Thank You --"), std::string::npos);
  }
}

TEST_F(ReceiptStream, BodyControlCodesAndHighBytesPassUnchanged) {
  // ESC E, an e acute, the unassigned 0x81, a bell, a form feed, the pitch byte unchecked.
  std::string body =
      "\x1B"
      "E caf\u00E9 \u0081\x07\x0C";
  // 'Z' stands in the pitch place and comes through as given.
  auto pieces = BuildSerialStream('Z', body, kPitchdemoBehaviour, clock_.AsClock(), page_);
  EXPECT_EQ(pieces[0], Piece{"\x07\x1BZ"});
  // The é and U+0081 are written as UTF-8 in the literal and arrive as the single bytes 0xE9 and
  // 0x81 of WINDOWS-1252. The control bytes stay as they are.
  EXPECT_EQ(pieces[4], Piece{"\x1B-0\x1B"
                             "E caf\xE9 \x81\x07\x0C"});
}

// The date comes from the first reading (12-31-2026) and the time from the second (00:00:00), so a
// receipt built across midnight shows the old date with the new time.
TEST_F(ReceiptStream, DateAndTimeComeFromTwoReadingsAcrossMidnight) {
  FakeClock clock{{At(2026, 12, 31, 23, 59, 59), At(2027, 1, 1, 0, 0, 0)}};
  auto pieces = BuildSerialStream(kPitch12, "", kKT7150Behaviour, clock.AsClock(), page_);
  EXPECT_EQ(pieces[3], Piece{"\x1B-1DATE : 12-31-2026 TIME : 00:00:00\r\n"});
  // This needs a fresh clock, because the first build used up both readings of clock.
  FakeClock clockA{{At(2026, 12, 31, 23, 59, 59), At(2027, 1, 1, 0, 0, 0)}};
  pieces = BuildSerialStream(kPitch12, "", kPitchdemoBehaviour, clockA.AsClock(), page_);
  EXPECT_EQ(pieces[3], Piece{"\x1B-1DATE : 12/31/26  TIME : 00:00:00\r\n"});
}

}  // namespace
}  // namespace kt7150

namespace kt7150 {
namespace {

// pitchdemo's line follows the user's LC_TIME, in the printer's code page.
TEST(ReceiptStreamLocale, LocaleDateTimeUsesTheLocaleFormats) {
  struct Case {
    const char* locale;
    const char* charmap;
    std::string line;
  };
  const Case cases[] = {
      {"de_DE", "ISO-8859-1", "\x1B-1DATE : 07.03.2003  TIME : 14:05:09\r\n"},
      // Japanese dates carry kanji; in EUC-JP they are two bytes each.
      {"ja_JP", "EUC-JP",
       "\x1B-1DATE : 2003\xC7\xAF"
       "03\xB7\xEE"
       "07\xC6\xFC  TIME : 14\xBB\xFE"
       "05\xCA\xAC"
       "09\xC9\xC3\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    test::CompiledLocale compiled(c.locale, c.charmap);
    // GTEST_SKIP returns from the whole test, so a locale that cannot be built also skips any case
    // after it.
    if (compiled.Name().empty()) GTEST_SKIP() << "localedef cannot build " << c.locale << " here";
    // CodePage::FromEnvironment reads this LC_ALL, so the page name must match the charmap that
    // the locale was compiled with.
    ScopedEnv lcAll("LC_ALL", compiled.Name());
    CodePage page = CodePage::FromEnvironment();
    EXPECT_EQ(page.Name(), c.charmap);
    std::tm when = At(2003, 3, 7, 14, 5, 9);
    auto pieces = BuildSerialStream(
        kPitch12, "", kPitchdemoBehaviour, [&] { return when; }, page);
    EXPECT_EQ(pieces[3].bytes, c.line);
  }
}

}  // namespace
}  // namespace kt7150
