// SPDX-License-Identifier: MIT
#include "core/port_values.h"

#include <cstdio>
#include <stdexcept>

namespace kt7150 {

std::string ShownKey(const SettingKey& key) {
  return key.port.empty() ? key.field : "[" + key.port + "] " + key.field;
}

std::string ShownValue(std::string_view value, Backslash backslash) {
  std::string shown;
  for (size_t i = 0; i < value.size(); ++i) {
    const auto byte = static_cast<unsigned char>(value[i]);
    // U+0080 to U+009F, the C1 controls, in UTF-8.
    const bool c1 = byte == 0xC2 && i + 1 < value.size() && (value[i + 1] & 0xE0) == 0x80;
    // The second byte is consumed here, so "\xC2\x85" is shown as the four characters \x85.
    const unsigned control = c1 ? static_cast<unsigned char>(value[++i]) : byte;
    if (control == '\\' && backslash == Backslash::Escaped)
      shown += "\\\\";
    else if (control == '\n')
      shown += "\\n";
    else if (control == '\r')
      shown += "\\r";
    else if (control == '\t')
      shown += "\\t";
    else if (c1 || control < 0x20 || control == 0x7F) {
      char escaped[5];
      // Five bytes hold the backslash, 'x', two hex digits and the NUL, and a control is never
      // above 0xFF.
      std::snprintf(escaped, sizeof escaped, "\\x%02x", control);
      shown += escaped;
    } else
      shown += value[i];
  }
  return shown;
}

namespace {

[[noreturn]] void Refuse(const std::string& text) { throw std::invalid_argument(text); }

std::string Sections() {
  std::string names;
  for (const PortName& port : kPortNames)
    names += (names.empty() ? "[" : ", [") + std::string(port.name) + "]";
  return names;
}

std::string KeysOf(const PortName& port) {
  std::string keys = kDeviceField;
  if (port.Serial())
    for (const LineKey& key : kLineKeys) keys += std::string(", ") + key.name;
  return keys;
}

}  // namespace

void ApplyPortValue(const SettingKey& key, const std::string& value, PortSettings& settings) {
  const std::string where = ShownKey(key);
  // A key without a section is the top of the file, where only codepage belongs, and that is
  // checked elsewhere.
  if (key.port.empty()) Refuse(where + " is not a setting; at the top of the file there is only codepage");
  const PortName* port = FindPortName(key.port);
  if (!port) Refuse("[" + key.port + "] is not a port; the sections are " + Sections());
  // The port's member pointer picks its own PortSetting out of settings.
  PortSetting& setting = settings.*port->setting;
  if (key.field == kDeviceField) {
    setting.device = value;
    // The stored value is checked through the same Parsed result that opening the port later
    // reads.
    const ParsedTarget& parsed = setting.device.Parsed();
    if (!parsed.target) Refuse(where + " is not valid: " + parsed.error);
    return;
  }
  // Only serial ports take line keys, so "baud" under a parallel port is refused with a list
  // holding only the device field.
  const LineKey* line = port->Serial() ? FindLineKey(key.field) : nullptr;
  if (!line) Refuse(where + " is not a setting; " + std::string(port->name) + " takes " + KeysOf(*port));
  if (!line->set(setting.line, value))
    Refuse(where + "=" + ShownValue(value) + " is not valid; accepted: " + line->accepted);
}

}  // namespace kt7150
