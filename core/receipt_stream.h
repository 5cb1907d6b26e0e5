// SPDX-License-Identifier: MIT
#pragma once
// The bytes of one receipt, piece by piece, exactly as they go to the printer.

#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/behaviour.h"
#include "core/codepage.h"

namespace kt7150 {

// One write on a channel; lineEnd asks the channel to append CR LF.
struct Piece {
  std::string bytes;
  bool lineEnd = false;
  bool operator==(const Piece&) const = default;
};

// What goes on the wire for one piece.
std::string WireBytes(const Piece& piece);

// Local wall-clock time; called once for the date and once for the time.
using LocalTimeSource = std::function<std::tm()>;
std::tm SystemClock();

// The printer's control bytes.
inline const std::string kEscape = "\x1B";
inline const std::string kBell = "\x07";
inline const std::string kCrLf = "\r\n";
inline const std::string kWideOn = "\x0E";
inline const std::string kWideOff = "\x14";
inline const std::string kUnderlineOn = kEscape + "-1";
inline const std::string kUnderlineOff = kEscape + "-0";
inline const std::string kFormFeed = "\x0C";

// Pitch selectors sent after ESC: 15, 12 and 8 characters per inch.
inline constexpr char kPitch15 = 'M';
inline constexpr char kPitch12 = 'P';
inline constexpr char kPitch8 = ':';

// `body` is the editor's text as UTF-8, sent in `codePage`; the pitch byte is
// sent as given.
std::vector<Piece> BuildSerialStream(char pitch, std::string_view body, const Behaviour& behaviour,
                                     const LocalTimeSource& clock, const CodePage& codePage);
std::vector<Piece> BuildParallelStream(char pitch, std::string_view body, const Behaviour& behaviour,
                                       const LocalTimeSource& clock, const CodePage& codePage);

}  // namespace kt7150
