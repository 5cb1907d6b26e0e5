#pragma once
// Where each port's bytes go and how: the device behind LPT1, COM1 and COM2,
// the serial ports' line settings and the code page, resolved before a job.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "codepage.h"
#include "serial_line.h"

namespace kt7150 {

struct PortName {
  std::string_view name;      // "COM1"
  std::string_view variable;  // the environment variable naming its device
  std::string_view device;    // the device when nothing names one
  bool serial;
};

inline constexpr std::array<PortName, 3> kPortNames{{
    {"LPT1", "KT7150_LPT1", "/dev/lp0", false},
    {"COM1", "KT7150_COM1", "/dev/ttyS0", true},
    {"COM2", "KT7150_COM2", "/dev/ttyS1", true},
}};

inline constexpr const char* kCodePageVariable = "KT7150_CODEPAGE";

// The port of that exact name; nullptr for any other.
const PortName* FindPortName(std::string_view name);

struct PortSetting {
  // Handed to the channel as it is, whatever form it has.
  std::string device;
  LineSettings line;  // serial ports only
};

struct PortSettings {
  // Every port on its default device with the default line.
  PortSettings();

  PortSetting lpt1, com1, com2;
  // Empty: the locale's, as CodePage::FromEnvironment() finds it.
  std::string codePage;

  // Only "LPT1", "COM1" and "COM2" have a setting; nullptr for any other name.
  PortSetting* Find(std::string_view portName);
  const PortSetting* Find(std::string_view portName) const;

  CodePage Page() const;
};

// Puts what the KT7150_ variables name over `settings`; an empty variable
// counts as unset. Returns the keys they set, as the settings file spells
// them: "COM1/device", "codepage".
std::vector<std::string> ApplyEnvironment(PortSettings& settings);

// The defaults with the variables over them: the ports as they are without
// a settings file.
PortSettings EnvironmentSettings();

}  // namespace kt7150
