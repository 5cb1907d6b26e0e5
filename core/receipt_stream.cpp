// SPDX-License-Identifier: MIT
#include "core/receipt_stream.h"

#include <cstdio>

#include "core/locale_time.h"

namespace kt7150 {
namespace {

const std::string kTitle = "TALVORIX KT7150";
const std::string kThanks = "-- Thank You --";

std::string FixedDate(const std::tm& t) {
  char buffer[32];
  // tm_mon counts from 0 and tm_year from 1900, hence the +1 and +1900. The month is printed
  // before the day.
  std::snprintf(buffer, sizeof buffer, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
  return buffer;
}

std::string FixedTime(const std::tm& t) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return buffer;
}

std::string DateTimeLine(DateTimeFormat format, const LocalTimeSource& clock, const CodePage& codePage) {
  // Two readings, as the printed line always had: near midnight the date and
  // the time may come from different days.
  std::tm dateReading = clock();
  std::tm timeReading = clock();
  // Underline goes on here and stays on until Body sends its off sequence, so the whole date and
  // time line prints underlined.
  std::string line = kUnderlineOn + "DATE : ";
  if (format == DateTimeFormat::Locale) {
    line += codePage.Encode(LocaleDate(dateReading));
    line += "  TIME : ";
    line += codePage.Encode(LocaleTime(timeReading));
  } else {
    // The fixed form has one space before TIME, the locale form two. Its digits and separators are
    // plain ASCII, so it is not passed through the code page.
    line += FixedDate(dateReading) + " TIME : " + FixedTime(timeReading);
  }
  return line + kCrLf;
}

// BEL, then ESC and the pitch byte: kPitch12 gives the three bytes 07, 1B, 'P'.
std::string PitchSelection(char pitch) { return kBell + kEscape + pitch; }
std::string Body(std::string_view body, const CodePage& codePage) {
  return kUnderlineOff + codePage.Encode(body);
}

}  // namespace

// The CR LF is added only when the piece goes on the wire, so a Piece keeps its bytes and its
// line-end flag apart.
std::string WireBytes(const Piece& piece) { return piece.lineEnd ? piece.bytes + kCrLf : piece.bytes; }

std::vector<Piece> BuildSerialStream(char pitch, std::string_view body, const Behaviour& behaviour,
                                     const LocalTimeSource& clock, const CodePage& codePage) {
  std::string dateTime = DateTimeLine(behaviour.dateTime, clock, codePage);
  // Nine pieces, one write each. Every line end the serial stream needs is already in the bytes,
  // so no piece sets lineEnd.
  return {
      {PitchSelection(pitch)},
      {kWideOn + kTitle + kCrLf},
      {kWideOff + kCrLf},
      {dateTime},
      {Body(body, codePage)},
      {kCrLf},
      {kWideOn + kThanks + kCrLf},
      {kWideOff},
      {kFormFeed},
  };
}

std::vector<Piece> BuildParallelStream(char pitch, std::string_view body, const Behaviour& behaviour,
                                       const LocalTimeSource& clock, const CodePage& codePage) {
  // Without the print operation's line ends nothing follows the title's wide
  // end or the body.
  const bool b = behaviour.parallelLineEnds == ParallelLineEnds::Printed;
  std::string dateTime = DateTimeLine(behaviour.dateTime, clock, codePage);
  return {
      {PitchSelection(pitch), b}, {kWideOn + kTitle + kCrLf},  {kWideOff, b}, {dateTime},
      {Body(body, codePage), b},  {kWideOn + kThanks + kCrLf}, {kWideOff},    {kFormFeed},
  };
}

}  // namespace kt7150
