// SPDX-License-Identifier: MIT
#pragma once
// A serial line's settings: rate, character format and flow control, and
// how a person writes them. How a platform sets a port's line is its own
// (termios_line.h, the Win32 device link).

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kt7150 {

enum class Parity { None, Even, Odd };
enum class FlowControl { None, XonXoff, RtsCts };

// The defaults are the line every port had before it could be set: 9600 8N1,
// no flow control.
struct LineSettings {
  int baud = 9600;
  int dataBits = 8;
  Parity parity = Parity::None;
  int stopBits = 1;
  FlowControl flow = FlowControl::None;
  bool operator==(const LineSettings&) const = default;
};

// One value of a line as the settings file and kt7150-ports spell it.
struct LineKey {
  const char* name;      // "baud"
  const char* accepted;  // for messages: "1200, 2400, ..."
  // False, leaving `line` as it was, for a value it does not accept.
  bool (*set)(LineSettings& line, std::string_view value);
  std::string (*get)(const LineSettings& line);
};
extern const std::array<LineKey, 5> kLineKeys;
const LineKey* FindLineKey(std::string_view name);

// "9600 8N1", then " XON/XOFF" or " RTS/CTS" when the line has flow control.
std::string LineText(const LineSettings& line);
// The short form "19200,7E1": rate, data bits, N/E/O, stop bits; flow control
// stays none.
std::optional<LineSettings> ParseShortLine(std::string_view text);

// The rates a line may have, slowest first.
inline constexpr std::array<int, 11> kBauds{300,   600,   1200,  2400,   4800,  9600,
                                            19200, 38400, 57600, 115200, 230400};

}  // namespace kt7150
