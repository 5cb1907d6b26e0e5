#include "port_settings.h"

#include <cstdlib>
#include <utility>

namespace kt7150 {

PortSettings::PortSettings() {
  for (const PortName& port : kPortNames) Find(port.name)->device = port.device;
}

PortSetting* PortSettings::Find(std::string_view portName) {
  return const_cast<PortSetting*>(std::as_const(*this).Find(portName));
}

const PortSetting* PortSettings::Find(std::string_view portName) const {
  if (portName == "LPT1") return &lpt1;
  if (portName == "COM1") return &com1;
  if (portName == "COM2") return &com2;
  return nullptr;
}

CodePage PortSettings::Page() const {
  return codePage.empty() ? CodePage::FromEnvironment() : CodePage(codePage);
}

PortSettings EnvironmentSettings() {
  PortSettings settings;
  for (const PortName& port : kPortNames) {
    const char* value = std::getenv(std::string(port.variable).c_str());
    if (value && *value) settings.Find(port.name)->device = value;
  }
  return settings;
}

}  // namespace kt7150
