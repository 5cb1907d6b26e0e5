// SPDX-License-Identifier: MIT
#include "core/port_settings.h"

#include <cstdlib>
#include <utility>

namespace kt7150 {

// Exact comparison over the table's rows: "com1" in lower case finds nothing.
const PortName* FindPortName(std::string_view name) {
  for (const PortName& port : kPortNames)
    if (port.name == name) return &port;
  return nullptr;
}

// Only serial rows are searched, so number 0 never finds LPT1.
const PortName* FindCommPort(int16_t number) {
  for (const PortName& port : kPortNames)
    if (port.Serial() && port.commPort == number) return &port;
  return nullptr;
}

PortSettings::PortSettings() {
  // Each row's member pointer picks the field, set to that row's default device for this platform.
  for (const PortName& port : kPortNames) (this->*port.setting).device = std::string(port.DefaultDevice());
}

PortSetting* PortSettings::Find(std::string_view portName) {
  // The non-const overload reuses the const one; the const is cast away from a pointer into *this,
  // which is non-const here.
  return const_cast<PortSetting*>(std::as_const(*this).Find(portName));
}

const PortSetting* PortSettings::Find(std::string_view portName) const {
  const PortName* port = FindPortName(portName);
  return port ? &(this->*port->setting) : nullptr;
}

CodePage PortSettings::Page() const {
  // The settings file refuses a page as it is read, so one refused here
  // came from the variable.
  return codePage.empty() ? CodePage::FromEnvironment() : CodePage::FromSetting(kCodePageVariable, codePage);
}

namespace {

// The one reader of the KT7150_ variables; an empty one counts as unset.
const char* Variable(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  // An empty value counts as unset, so "KT7150_COM1=" leaves COM1 on its default device.
  return value && *value ? value : nullptr;
}

}  // namespace

CodePage CodePage::FromEnvironment() {
  if (const char* page = Variable(kCodePageVariable)) return FromSetting(kCodePageVariable, page);
  return FromLocale();
}

std::vector<SettingKey> SettingKeys() {
  // The code page comes first, then rows in table order: LPT1's device, then COM1's device and its
  // line keys, then COM2's.
  std::vector<SettingKey> keys{{"", kCodePageField}};
  for (const PortName& port : kPortNames) {
    keys.push_back({std::string(port.name), kDeviceField});
    if (port.Serial())
      for (const LineKey& line : kLineKeys) keys.push_back({std::string(port.name), line.name});
  }
  return keys;
}

std::string_view VariableOf(const SettingKey& key) {
  if (key == SettingKey{"", kCodePageField}) return kCodePageVariable;
  const PortName* port = FindPortName(key.port);
  // Only a port's device and the code page have variables; a line key such as one of COM1's yields
  // "".
  return port && key.field == kDeviceField ? port->variable : "";
}

std::vector<SettingKey> ApplyEnvironment(PortSettings& settings) {
  std::vector<SettingKey> set;
  for (const PortName& port : kPortNames) {
    if (const char* device = Variable(port.variable)) {
      (settings.*port.setting).device = device;
      set.push_back({std::string(port.name), kDeviceField});
    }
  }
  // Read after the ports, so the returned keys list the ports in table order and the code page
  // last.
  if (const char* page = Variable(kCodePageVariable)) {
    settings.codePage = page;
    set.push_back({"", kCodePageField});
  }
  return set;
}

PortSettings EnvironmentSettings() {
  PortSettings settings;
  ApplyEnvironment(settings);
  return settings;
}

}  // namespace kt7150
