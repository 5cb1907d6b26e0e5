// SPDX-License-Identifier: MIT
#pragma once
// Where each port's bytes go and how: the device behind LPT1, COM1 and COM2,
// the serial ports' line settings and the code page, resolved before a job.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/codepage.h"
#include "core/port_target.h"
#include "core/serial_line.h"

namespace kt7150 {

inline constexpr const char* kCodePageVariable = "KT7150_CODEPAGE";

// A port's device as its setting spells it, kept for what is shown, and
// what that names, parsed once as it is set: a value that names no printer
// is kept with the reason, and refused when the port is opened.
class DeviceSetting {
 public:
  DeviceSetting(std::string text = "") : text_(std::move(text)), parsed_(ParseTarget(text_)) {}
  DeviceSetting(const char* text) : DeviceSetting(std::string(text)) {}

  const std::string& Text() const { return text_; }
  const ParsedTarget& Parsed() const { return parsed_; }

  // Where a string is wanted, the setting reads as its text.
  operator const std::string&() const { return text_; }
  friend bool operator==(const DeviceSetting& setting, std::string_view text) {
    return setting.text_ == text;
  }
  friend std::string operator+(const std::string& text, const DeviceSetting& setting) {
    return text + setting.text_;
  }

 private:
  std::string text_;
  ParsedTarget parsed_;
};

struct PortSetting {
  DeviceSetting device;
  LineSettings line;  // serial ports only
};

struct PortSettings {
  // Every port on its default device with the default line.
  PortSettings();

  PortSetting lpt1, com1, com2;
  // Empty: the locale's, as CodePage::FromEnvironment() finds it.
  std::string codePage;

  // Only the ports of kPortNames have a setting; nullptr for any other name.
  PortSetting* Find(std::string_view portName);
  const PortSetting* Find(std::string_view portName) const;

  CodePage Page() const;
};

// The three ports, one row each; everything that maps a port's name to
// its number, variable, default device or setting reads this table.
struct PortName {
  std::string_view name;           // "COM1"
  std::string_view variable;       // the environment variable naming its device
  std::string_view device;         // the device when nothing names one, on Linux
  std::string_view windowsDevice;  // and on Windows
  int16_t commPort;                // the serial component's number for it; 0 for the parallel port
  PortSetting PortSettings::*setting;
  constexpr bool Serial() const { return commPort != 0; }
  constexpr std::string_view DefaultDevice() const {
#ifdef _WIN32
    return windowsDevice;
#else
    return device;
#endif
  }
};

inline constexpr std::array<PortName, 3> kPortNames{{
    {"LPT1", "KT7150_LPT1", "/dev/lp0", R"(\\.\LPT1)", 0, &PortSettings::lpt1},
    {"COM1", "KT7150_COM1", "/dev/ttyS0", R"(\\.\COM1)", 1, &PortSettings::com1},
    {"COM2", "KT7150_COM2", "/dev/ttyS1", R"(\\.\COM2)", 2, &PortSettings::com2},
}};

// The port of that exact name; nullptr for any other.
const PortName* FindPortName(std::string_view name);
// The serial port the component numbers so; nullptr for any other number.
const PortName* FindCommPort(int16_t number);

// One setting: a port's field, {"COM1", "baud"}, or with no port one that
// stands for all of them, {"", "codepage"}.
struct SettingKey {
  std::string port;
  std::string field;
  auto operator<=>(const SettingKey&) const = default;
};

inline constexpr const char* kCodePageField = "codepage";
inline constexpr const char* kDeviceField = "device";

// Every key there is, in the order a person reads them: the code page, then
// each port's device and, for a serial port, its line.
std::vector<SettingKey> SettingKeys();

// The variable that sets `key`: KT7150_COM1 for COM1's device; "" for a key
// that no variable sets.
std::string_view VariableOf(const SettingKey& key);

// Puts what the KT7150_ variables name over `settings`; an empty variable
// counts as unset. Returns the keys they set.
std::vector<SettingKey> ApplyEnvironment(PortSettings& settings);

// The defaults with the variables over them: the ports as they are without
// a settings file.
PortSettings EnvironmentSettings();

}  // namespace kt7150
