// SPDX-License-Identifier: MIT
#include "core/serial_line.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace kt7150 {
namespace {

// The whole text must be one decimal int, so "96x", "" and " 9600" fail, as does a value beyond
// int's range. from_chars takes a leading minus but no plus.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool IsBaud(int baud) { return std::find(kBauds.begin(), kBauds.end(), baud) != kBauds.end(); }

bool SetBaud(LineSettings& line, std::string_view value) {
  std::optional<int> baud = Number(value);
  // A number that is no rate in kBauds, such as 9601, is refused, and the line keeps its baud.
  if (!baud || !IsBaud(*baud)) return false;
  line.baud = *baud;
  return true;
}

bool SetDataBits(LineSettings& line, std::string_view value) {
  // Only the one-character strings "7" and "8" pass, so value[0] exists and subtracting '0' gives
  // the digit.
  if (value != "7" && value != "8") return false;
  line.dataBits = value[0] - '0';
  return true;
}

bool SetStopBits(LineSettings& line, std::string_view value) {
  if (value != "1" && value != "2") return false;
  line.stopBits = value[0] - '0';
  return true;
}

// The positions follow the enumerators' order. SetNamed and the get lambdas cast between index and
// enum on that alone.
constexpr std::string_view kParityNames[] = {"none", "even", "odd"};
constexpr std::string_view kFlowNames[] = {"none", "xonxoff", "rtscts"};

template <typename Enum, size_t N>
bool SetNamed(Enum& field, const std::string_view (&names)[N], std::string_view value) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] != value) continue;
    field = static_cast<Enum>(i);
    return true;
  }
  return false;
}

}  // namespace

// Each accepted string is only text for messages; the set function alone decides what a key takes.
const std::array<LineKey, 5> kLineKeys{{
    {"baud", "300, 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400", SetBaud,
     [](const LineSettings& l) { return std::to_string(l.baud); }},
    {"data-bits", "7, 8", SetDataBits, [](const LineSettings& l) { return std::to_string(l.dataBits); }},
    {"parity", "none, even, odd",
     [](LineSettings& l, std::string_view v) { return SetNamed(l.parity, kParityNames, v); },
     [](const LineSettings& l) { return std::string(kParityNames[static_cast<int>(l.parity)]); }},
    {"stop-bits", "1, 2", SetStopBits, [](const LineSettings& l) { return std::to_string(l.stopBits); }},
    {"flow", "none, xonxoff, rtscts",
     [](LineSettings& l, std::string_view v) { return SetNamed(l.flow, kFlowNames, v); },
     [](const LineSettings& l) { return std::string(kFlowNames[static_cast<int>(l.flow)]); }},
}};

// A linear search by exact name; an unknown key gives nullptr.
const LineKey* FindLineKey(std::string_view name) {
  for (const LineKey& key : kLineKeys)
    if (name == key.name) return &key;
  return nullptr;
}

std::string LineText(const LineSettings& line) {
  // A baud of 0 reads "an unusual rate". Parity indexes into "NEO", so 19200 baud, 7 bits, even
  // parity and 1 stop bit give "19200 7E1".
  std::string text = (line.baud ? std::to_string(line.baud) : std::string("an unusual rate")) + " " +
                     std::to_string(line.dataBits) + "NEO"[static_cast<int>(line.parity)] +
                     std::to_string(line.stopBits);
  if (line.flow == FlowControl::XonXoff) text += " XON/XOFF";
  if (line.flow == FlowControl::RtsCts) text += " RTS/CTS";
  return text;
}

std::optional<LineSettings> ParseShortLine(std::string_view text) {
  size_t comma = text.find(',');
  // Exactly three characters must follow the first comma: "9600,8N1" passes, while "9600,8N1 ",
  // "9600,8N" and "9600" are refused.
  if (comma == std::string_view::npos || text.size() != comma + 4) return std::nullopt;
  std::string_view format = text.substr(comma + 1);
  // The parity letter may be lower case. Any other letter maps to "", which SetNamed rejects.
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(format[1])));
  const std::string_view parity = letter == 'N'   ? "none"
                                  : letter == 'E' ? "even"
                                  : letter == 'O' ? "odd"
                                                  : "";
  LineSettings line;
  // The checks stop at the first failure and return nothing. Flow control keeps its default of
  // none.
  if (!SetBaud(line, text.substr(0, comma)) || !SetDataBits(line, format.substr(0, 1)) ||
      !SetNamed(line.parity, kParityNames, parity) || !SetStopBits(line, format.substr(2, 1)))
    return std::nullopt;
  return line;
}

}  // namespace kt7150
