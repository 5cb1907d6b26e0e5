// SPDX-License-Identifier: MIT
// kt7150-ports.exe: the COM and LPT ports Windows knows, and the ports of
// pitchdemo and KT7150 as %APPDATA%\kt7150\ports.conf sets them.
// Whatever a command throws ends it here with a message on standard error
// and a status: 1 a failure, 2 a command line not understood.

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/port_settings.h"
#include "core/port_values.h"
#include "core/version.h"
#include "settings/profile_win32.h"

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string Shown(const std::string& value) { return kt7150::ShownValue(value, kt7150::Backslash::Kept); }

int Fail(const std::string& message, int code = kFailed) {
  std::cerr << "kt7150-ports: " << message << "\n";
  return code;
}

// COM1 ... COM256, LPT1 ... LPT9: the names a port's device may have.
bool PortDeviceName(const std::string& name) {
  const bool com = name.rfind("COM", 0) == 0, lpt = name.rfind("LPT", 0) == 0;
  return (com || lpt) && name.size() > 3 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every DOS device name the system has; the list grows until it fits.
std::vector<std::string> DosDevices() {
  for (DWORD size = 64 * 1024;; size *= 2) {
    std::vector<char> list(size);
    if (QueryDosDeviceA(nullptr, list.data(), size) == 0) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return {};
    }
    std::vector<std::string> names;
    for (const char* at = list.data(); *at; at += names.back().size() + 1) names.emplace_back(at);
    return names;
  }
}

std::string Target(const std::string& name) {
  std::vector<char> target(4096);
  if (QueryDosDeviceA(name.c_str(), target.data(), static_cast<DWORD>(target.size())) == 0) return "";
  return target.data();
}

// The serial ports the drivers report: port name by device.
std::map<std::string, std::string> SerialComm() {
  std::map<std::string, std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, R"(HARDWARE\DEVICEMAP\SERIALCOMM)", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD index = 0;; ++index) {
    char device[256], port[256];
    DWORD deviceSize = sizeof device, portSize = sizeof port, type = 0;
    if (RegEnumValueA(key, index, device, &deviceSize, nullptr, &type, reinterpret_cast<BYTE*>(port),
                      &portSize) != ERROR_SUCCESS)
      break;
    if (type == REG_SZ) ports.emplace(std::string(port, strnlen(port, portSize)), device);
  }
  RegCloseKey(key);
  return ports;
}

// "USB Serial Port (COM3)" by port, for the ports Device Manager lists.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  const HDEVINFO devices = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    char friendly[512];
    if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), sizeof friendly, nullptr))
      continue;
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    char port[64];
    DWORD size = sizeof port, type = 0;
    if (RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port), &size) ==
            ERROR_SUCCESS &&
        type == REG_SZ)
      names.emplace(std::string(port, strnlen(port, size)), friendly);
    RegCloseKey(key);
  }
  SetupDiDestroyDeviceInfoList(devices);
  return names;
}

int List() {
  std::vector<std::string> ports;
  for (const std::string& name : DosDevices())
    if (PortDeviceName(name)) ports.push_back(name);
  const std::map<std::string, std::string> serial = SerialComm();
  for (const auto& [port, device] : serial)
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  // COM2 before COM10.
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    return std::pair(a.substr(0, 3), a.size()) < std::pair(b.substr(0, 3), b.size()) ||
           (a.substr(0, 3) == b.substr(0, 3) && a.size() == b.size() && a < b);
  });
  const std::map<std::string, std::string> friendly = FriendlyNames();
  for (const std::string& port : ports) {
    // A driver's names are anyone's to choose.
    std::string line = port;
    if (const auto name = friendly.find(port); name != friendly.end()) line += "  " + Shown(name->second);
    const auto device = serial.find(port);
    const std::string target = device != serial.end() ? device->second : Target(port);
    if (!target.empty()) line += "  " + Shown(target);
    std::cout << line << "\n";
  }
  if (ports.empty())
    std::cout
        << "No COM or LPT port. Plug the printer in and look in Device Manager under Ports (COM & LPT).\n";
  return 0;
}

const char* OriginName(settings::ProfileOrigin origin) {
  switch (origin) {
    case settings::ProfileOrigin::File: return "file";
    case settings::ProfileOrigin::Environment: return "environment";
    default: return "default";
  }
}

std::string ValueOf(const kt7150::PortSettings& ports, const kt7150::SettingKey& key) {
  if (key.port.empty()) return ports.codePage;
  const kt7150::PortSetting* setting = ports.Find(key.port);
  if (key.field == kt7150::kDeviceField) return setting->device.Text();
  return kt7150::FindLineKey(key.field)->get(setting->line);
}

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// With `only`, the keys of that port alone; "" for the code page.
int Show(const std::string* only = nullptr) {
  const settings::ProfilePorts read = settings::ReadProfile();
  std::cout << "Settings file: " << Shown(read.file) << (read.fileExists ? "" : " (not there)") << "\n";
  for (const kt7150::SettingKey& key : kt7150::SettingKeys()) {
    if (only && key.port != *only) continue;
    std::string value = ValueOf(read.ports, key);
    if (key.port.empty() && value.empty()) value = "the system's ANSI code page";
    std::string origin = OriginName(read.origins.at(key));
    if (read.origins.at(key) == settings::ProfileOrigin::Environment)
      origin += ": " + std::string(kt7150::VariableOf(key));
    std::cout << Padded(kt7150::ShownKey(key), 18) << Padded(Shown(value), 24) << "  " << origin << "\n";
  }
  return 0;
}

void Write(const std::string& port, const std::vector<std::pair<std::string, std::string>>& values) {
  settings::WriteProfile(port, values, settings::ProfileFile(),
                         [](const std::string& what) { std::cerr << "kt7150-ports: " << what << "\n"; });
  Show(&port);
}

const std::string kNoPort = "; the ports are LPT1, COM1 and COM2";

int Set(const std::vector<std::string>& args) {
  if (args.size() == 2 && args[0] == kt7150::kCodePageField) {
    Write("", {{kt7150::kCodePageField, args[1]}});
    return 0;
  }
  if (!kt7150::FindPortName(args[0])) return Fail("no port " + args[0] + kNoPort, kUsage);
  std::vector<std::pair<std::string, std::string>> values{{kt7150::kDeviceField, args[1]}};
  for (auto arg = args.begin() + 2; arg != args.end(); ++arg) {
    const size_t eq = arg->find('=');
    if (eq == 0 || eq == std::string::npos)
      return Fail("\"" + *arg + "\" is not KEY=VALUE, e.g. baud=19200", kUsage);
    values.emplace_back(arg->substr(0, eq), arg->substr(eq + 1));
  }
  Write(args[0], values);
  return 0;
}

struct Command {
  std::string_view name;
  std::string_view form;
  std::string_view help;
  size_t fewest, most;
  int (*run)(const std::vector<std::string>& operands);
};

const Command kCommands[] = {
    {"list", "", "the COM and LPT ports Windows knows, with the names their drivers give them", 0, 0,
     [](const std::vector<std::string>&) { return List(); }},
    {"show", "", "each port's device, line settings and code page, and where each value comes from", 0, 0,
     [](const std::vector<std::string>&) { return Show(); }},
    {"set", "PORT DEVICE [KEY=VALUE ...] | set codepage NAME",
     "writes PORT's device and line settings, or the code page, into your settings file, keeping the rest; "
     "KEY is baud, data-bits, parity, stop-bits or flow",
     2, SIZE_MAX, Set},
};

void Help() {
  std::cout << "Usage: kt7150-ports COMMAND [ARGUMENTS]\nSets up the ports LPT1, COM1 and COM2 of pitchdemo "
               "and KT7150.\n\nCommands:\n";
  for (const Command& command : kCommands)
    std::cout << "  " << command.name << (command.form.empty() ? "" : " ") << command.form << "\n      "
              << command.help << "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return Fail("no command: list, show or set (see --help)", kUsage);
  if (args[0] == "--help" || args[0] == "-h") {
    Help();
    return 0;
  }
  if (args[0] == "--version") {
    std::cout << "kt7150-ports " << kt7150::kVersion << "\n";
    return 0;
  }
  const std::vector<std::string> operands(args.begin() + 1, args.end());
  const Command* command = nullptr;
  for (const Command& row : kCommands)
    if (row.name == args[0]) command = &row;
  if (!command || operands.size() < command->fewest || operands.size() > command->most)
    return Fail("\"" + args[0] + "\" is not a command: list, show or set (see --help)", kUsage);
  try {
    return command->run(operands);
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
}
