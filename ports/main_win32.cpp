// SPDX-License-Identifier: MIT
// kt7150-ports.exe: the COM and LPT ports Windows knows, the ports of
// pitchdemo and KT7150 as %APPDATA%\kt7150\ports.conf sets them, and a
// code page test receipt. The commands' table, test and status are the
// Linux tool's (ports/commands.h, ports/printer_commands.h).

#include <windows.h>
// After windows.h, which it needs.
#include <setupapi.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "command_line/command_line.h"
#include "core/port_settings.h"
#include "core/port_values.h"
#include "core/version.h"
#include "ports/commands.h"
#include "ports/printer_commands.h"
#include "settings/profile_win32.h"

namespace {

using ports::Fail;
using ports::kUsage;
using ports::OneLine;

// COM1 ... COM256, LPT1 ... LPT9: the names a port's device may have.
bool PortDeviceName(const std::string& name) {
  // Only a prefix of "COM" or "LPT" followed by one or more digits passes. For example, "COM3" and
  // "LPT1" pass, while "COM", "COMX" and a lowercase "com3" fail. Nothing bounds the number.
  const bool com = name.rfind("COM", 0) == 0, lpt = name.rfind("LPT", 0) == 0;
  return (com || lpt) && name.size() > 3 &&
         std::all_of(name.begin() + 3, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every DOS device name the system has; the list grows until it fits.
std::vector<std::string> DosDevices() {
  // The buffer starts at 64 KiB and doubles each time QueryDosDeviceA reports
  // ERROR_INSUFFICIENT_BUFFER. Any other failure gives an empty list.
  for (DWORD size = 64 * 1024;; size *= 2) {
    std::vector<char> list(size);
    if (QueryDosDeviceA(nullptr, list.data(), size) == 0) {
      if (GetLastError() == ERROR_INSUFFICIENT_BUFFER) continue;
      return {};
    }
    std::vector<std::string> names;
    // With a null name the buffer holds NUL-terminated names, ended by an empty one. Each step
    // moves past the name just added and its NUL, and the empty name stops the walk.
    for (const char* at = list.data(); *at; at += names.back().size() + 1) names.emplace_back(at);
    return names;
  }
}

// Returns what a DOS device name maps to, or "" when the lookup fails. Only the first of the
// NUL-separated targets comes back, since the char data is read up to its first NUL.
std::string Target(const std::string& name) {
  std::vector<char> target(4096);
  if (QueryDosDeviceA(name.c_str(), target.data(), static_cast<DWORD>(target.size())) == 0) return "";
  return target.data();
}

// The serial ports the drivers report: port name by device.
std::map<std::string, std::string> SerialComm() {
  std::map<std::string, std::string> ports;
  HKEY key = nullptr;
  // SERIALCOMM's value names are devices and its data are port names, so the map is turned round
  // to key on the port. A missing key gives an empty map.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, R"(HARDWARE\DEVICEMAP\SERIALCOMM)", 0, KEY_READ, &key) !=
      ERROR_SUCCESS)
    return ports;
  for (DWORD index = 0;; ++index) {
    char device[256], port[256];
    // The sizes are in/out arguments that RegEnumValueA overwrites with the lengths it wrote, so
    // they are reset for each value.
    DWORD deviceSize = sizeof device, portSize = sizeof port, type = 0;
    // Any error ends the walk. That includes ERROR_NO_MORE_ITEMS after the last value and a value
    // too long for the 256-byte buffers.
    if (RegEnumValueA(key, index, device, &deviceSize, nullptr, &type, reinterpret_cast<BYTE*>(port),
                      &portSize) != ERROR_SUCCESS)
      break;
    // strnlen bounds the data by the returned byte count, as registry strings need not end in a
    // NUL. emplace keeps the first device when a port name repeats.
    if (type == REG_SZ) ports.emplace(std::string(port, strnlen(port, portSize)), device);
  }
  RegCloseKey(key);
  return ports;
}

// "USB Serial Port (COM3)" by port, for the ports Device Manager lists.
std::map<std::string, std::string> FriendlyNames() {
  std::map<std::string, std::string> names;
  // This asks for every present device of any class. Only those with both a friendly name and a
  // PortName in their device key are kept.
  const HDEVINFO devices = SetupDiGetClassDevsA(nullptr, nullptr, nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (devices == INVALID_HANDLE_VALUE) return names;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
    char friendly[512];
    // A friendly name longer than the 512-byte buffer makes the call fail, and that device is
    // skipped.
    if (!SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME, nullptr,
                                           reinterpret_cast<BYTE*>(friendly), sizeof friendly, nullptr))
      continue;
    // On failure SetupDiOpenDevRegKey returns INVALID_HANDLE_VALUE, not null.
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
  // Ports come from the DOS device names and from SERIALCOMM, so a port that only one of them
  // knows still appears. The find check keeps each port name once.
  std::vector<std::string> ports;
  for (const std::string& name : DosDevices())
    if (PortDeviceName(name)) ports.push_back(name);
  const std::map<std::string, std::string> serial = SerialComm();
  for (const auto& [port, device] : serial)
    if (std::find(ports.begin(), ports.end(), port) == ports.end()) ports.push_back(port);
  // COM2 before COM10.
  std::sort(ports.begin(), ports.end(), [](const std::string& a, const std::string& b) {
    // Ports sort by prefix, then by length, then by text. "COM2" (4 characters) comes before
    // "COM10" (5), and every COM port comes before any LPT port.
    return std::pair(a.substr(0, 3), a.size()) < std::pair(b.substr(0, 3), b.size()) ||
           (a.substr(0, 3) == b.substr(0, 3) && a.size() == b.size() && a < b);
  });
  const std::map<std::string, std::string> friendly = FriendlyNames();
  for (const std::string& port : ports) {
    // A driver's names are anyone's to choose.
    std::string line = port;
    if (const auto name = friendly.find(port); name != friendly.end()) line += "  " + OneLine(name->second);
    const auto device = serial.find(port);
    // SERIALCOMM's device is preferred. Otherwise the DOS device's target is used, and when that
    // is empty it is left off the line.
    const std::string target = device != serial.end() ? device->second : Target(port);
    if (!target.empty()) line += "  " + OneLine(target);
    std::cout << line << "\n";
  }
  // The exit code is 0 whether or not any port was found.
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

// A key with no port is the code page. Otherwise the value is the device text, or the line field
// read through FindLineKey's getter. Each key from SettingKeys is taken to name a port and field
// these lookups know.
std::string ValueOf(const kt7150::PortSettings& ports, const kt7150::SettingKey& key) {
  if (key.port.empty()) return ports.codePage;
  const kt7150::PortSetting* setting = ports.Find(key.port);
  if (key.field == kt7150::kDeviceField) return setting->device.Text();
  return kt7150::FindLineKey(key.field)->get(setting->line);
}

// Shorter text is padded with spaces. Longer text is kept whole, so the columns shift rather than
// cut a value short.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// With `only`, the keys of that port alone; "" for the code page.
int Show(const std::string* only = nullptr) {
  const settings::ProfilePorts read = settings::ReadProfile();
  std::cout << "Settings file: " << OneLine(read.file) << (read.fileExists ? "" : " (not there)") << "\n";
  for (const kt7150::SettingKey& key : kt7150::SettingKeys()) {
    if (only && key.port != *only) continue;
    std::string value = ValueOf(read.ports, key);
    std::string origin = OriginName(read.origins.at(key));
    // An empty code page setting shows the page actually used, with a note on where it came from.
    if (key.port.empty() && value.empty()) {
      value = read.ports.Page().Name();
      origin += ": the system's ANSI code page";
    }
    // A value taken from the environment also names the variable it came from.
    if (read.origins.at(key) == settings::ProfileOrigin::Environment)
      origin += ": " + std::string(kt7150::VariableOf(key));
    std::cout << Padded(kt7150::ShownKey(key), 18) << Padded(OneLine(value), 24) << "  " << origin << "\n";
  }
  return 0;
}

// WriteProfile's complaints go to standard error through the callback. Show then prints only this
// port's keys, or the code page keys when the port is "".
void Write(const std::string& port, const std::vector<std::pair<std::string, std::string>>& values) {
  settings::WriteProfile(port, values, settings::ProfileFile(),
                         [](const std::string& what) { std::cerr << "kt7150-ports: " << what << "\n"; });
  Show(&port);
}

using Operands = std::vector<std::string>;

int Set(const Operands& args) {
  // The code page needs exactly two operands: the field name and its value.
  if (args.size() == 2 && args[0] == kt7150::kCodePageField) {
    Write("", {{kt7150::kCodePageField, args[1]}});
    return 0;
  }
  if (!kt7150::FindPortName(args[0])) return ports::NoSuchPort(args[0]);
  std::vector<std::pair<std::string, std::string>> values{{kt7150::kDeviceField, args[1]}};
  // The device comes first, and the key=value pairs after it are appended by KeyValues. It returns
  // the error text, empty on success.
  if (const std::string error = ports::KeyValues({args.begin() + 2, args.end()}, values); !error.empty())
    return Fail(error, kUsage);
  Write(args[0], values);
  return 0;
}

int Test(const std::string& name) {
  const kt7150::PortName* port = kt7150::FindPortName(name);
  if (!port) return ports::NoSuchPort(name);
  // The profile is read afresh, so a file or environment change since the last command is used.
  return ports::TestPort(*port, settings::ReadProfile().ports);
}

// The devices are Windows' own: no root to look under.
int Status(const Operands& args) {
  // A named port must be one FindPortName knows. Without a name, every port is reported.
  const kt7150::PortName* only = args.empty() ? nullptr : kt7150::FindPortName(args[0]);
  if (!args.empty() && !only) return ports::NoSuchPort(args[0]);
  kt7150::PortSettings settings;
  // A profile that cannot be read turns into the kCannotAsk exit code rather than an exception.
  try {
    settings = settings::ReadProfile().ports;
  } catch (const std::exception& e) {
    return Fail(e.what(), ports::kCannotAsk);
  }
  // The root is "": on Windows, DeviceStatus ignores it.
  return ports::ReportStatus(only, settings, "");
}

int Run(const ports::Command& command, const Operands& operands) {
  switch (command.id) {
    case ports::CommandName::List: return List();
    case ports::CommandName::Show: return Show();
    case ports::CommandName::Set: return Set(operands);
    // The operand count for each command is left to UsageError, checked in main before Run.
    case ports::CommandName::Test: return Test(operands[0]);
    case ports::CommandName::Status: return Status(operands);
  }
  // This is reached only for a command id the switch does not list.
  return kUsage;
}

}  // namespace

int main(int argc, char** argv) {
  command_line::Parser parser(ports::Description(),
                              {command_line::HelpOption(), command_line::VersionOption()},
                              {ports::CommandOperand()});
  if (!parser.Parse({argv + 1, argv + argc})) return Fail(parser.ErrorText() + " (see --help)", kUsage);
  if (parser.IsSet("help")) {
    std::cout << parser.HelpText("kt7150-ports");
    return 0;
  }
  if (parser.IsSet("version")) {
    std::cout << "kt7150-ports " << kt7150::kVersion << "\n";
    return 0;
  }
  const Operands& given = parser.Operands();
  // UsageError runs before FindCommand's result is dereferenced in the lambda.
  if (const std::string error = ports::UsageError(given, false); !error.empty()) return Fail(error, kUsage);
  return ports::Run([&] { return Run(*ports::FindCommand(given[0]), {given.begin() + 1, given.end()}); });
}
