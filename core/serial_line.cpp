// SPDX-License-Identifier: MIT
#include "core/serial_line.h"

#include <cctype>
#include <cerrno>
#include <charconv>

#include "core/system_calls.h"

namespace kt7150 {
namespace {

struct Rate {
  int baud;
  speed_t speed;
};

constexpr Rate kRates[] = {
    {300, B300},     {600, B600},     {1200, B1200},   {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

std::optional<int> Number(std::string_view text) {
  int value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

const Rate* FindRate(int baud) {
  for (const Rate& rate : kRates)
    if (rate.baud == baud) return &rate;
  return nullptr;
}

bool SetBaud(LineSettings& line, std::string_view value) {
  std::optional<int> baud = Number(value);
  if (!baud || !FindRate(*baud)) return false;
  line.baud = *baud;
  return true;
}

bool SetDataBits(LineSettings& line, std::string_view value) {
  if (value != "7" && value != "8") return false;
  line.dataBits = value[0] - '0';
  return true;
}

bool SetStopBits(LineSettings& line, std::string_view value) {
  if (value != "1" && value != "2") return false;
  line.stopBits = value[0] - '0';
  return true;
}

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

tcflag_t DataBitsFlag(int bits) {
  switch (bits) {
    case 5: return CS5;
    case 6: return CS6;
    case 7: return CS7;
    default: return CS8;
  }
}

}  // namespace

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

const LineKey* FindLineKey(std::string_view name) {
  for (const LineKey& key : kLineKeys)
    if (name == key.name) return &key;
  return nullptr;
}

std::string LineText(const LineSettings& line) {
  std::string text = (line.baud ? std::to_string(line.baud) : std::string("an unusual rate")) + " " +
                     std::to_string(line.dataBits) + "NEO"[static_cast<int>(line.parity)] +
                     std::to_string(line.stopBits);
  if (line.flow == FlowControl::XonXoff) text += " XON/XOFF";
  if (line.flow == FlowControl::RtsCts) text += " RTS/CTS";
  return text;
}

std::optional<LineSettings> ParseShortLine(std::string_view text) {
  size_t comma = text.find(',');
  if (comma == std::string_view::npos || text.size() != comma + 4) return std::nullopt;
  std::string_view format = text.substr(comma + 1);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(format[1])));
  const std::string_view parity = letter == 'N'   ? "none"
                                  : letter == 'E' ? "even"
                                  : letter == 'O' ? "odd"
                                                  : "";
  LineSettings line;
  if (!SetBaud(line, text.substr(0, comma)) || !SetDataBits(line, format.substr(0, 1)) ||
      !SetNamed(line.parity, kParityNames, parity) || !SetStopBits(line, format.substr(2, 1)))
    return std::nullopt;
  return line;
}

void ApplyLine(termios& t, const LineSettings& line) {
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  if (line.flow == FlowControl::XonXoff) t.c_iflag |= IXON;
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CMSPAR left over from another program would turn even or odd into
  // mark or space parity.
  t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
  t.c_cflag |= DataBitsFlag(line.dataBits) | CLOCAL | CREAD;
  if (line.parity != Parity::None) t.c_cflag |= PARENB;
  if (line.parity == Parity::Odd) t.c_cflag |= PARODD;
  if (line.stopBits == 2) t.c_cflag |= CSTOPB;
  if (line.flow == FlowControl::RtsCts) t.c_cflag |= CRTSCTS;
  t.c_cc[VSTART] = 0x11;
  t.c_cc[VSTOP] = 0x13;
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  const Rate* rate = FindRate(line.baud);
  ::cfsetispeed(&t, rate ? rate->speed : B9600);
  ::cfsetospeed(&t, rate ? rate->speed : B9600);
}

std::error_code ConfigureSerialLine(int fd, const LineSettings& line) {
  termios t{};
  if (System().tcgetattr(fd, &t) < 0) return {errno, std::generic_category()};
  ApplyLine(t, line);
  if (System().tcsetattr(fd, TCSANOW, &t) < 0) return {errno, std::generic_category()};
  return {};
}

LineSettings LineOf(const termios& t) {
  LineSettings line;
  line.baud = 0;
  for (const Rate& rate : kRates)
    if (rate.speed == ::cfgetospeed(&t)) line.baud = rate.baud;
  switch (t.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  line.parity = !(t.c_cflag & PARENB) ? Parity::None : (t.c_cflag & PARODD) ? Parity::Odd : Parity::Even;
  line.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
  line.flow = (t.c_cflag & CRTSCTS) ? FlowControl::RtsCts
              : (t.c_iflag & IXON)  ? FlowControl::XonXoff
                                    : FlowControl::None;
  return line;
}

}  // namespace kt7150
