// SPDX-License-Identifier: MIT
#pragma once
// The devices on this machine that may be a printer, whether this user may
// open each, and when not, why and what to do about it.

#include <string>
#include <vector>

namespace ports {

struct FoundDevice {
  std::string path;
  std::string kind;        // "USB serial adapter", ...
  std::string model;       // what a USB printer says it is: "TALVORIX KT7150"
  std::string stableName;  // its /dev/serial/by-id name, if it has one
  bool mayOpen = false;
  std::string reason;                // the system's, when it cannot be opened
  std::vector<std::string> holders;  // "brltty (pid 812)"
  std::vector<std::string> advice;
};

struct Scan {
  std::vector<FoundDevice> devices;
  // Running programs known to take printer devices, e.g. brltty.
  std::vector<std::string> takers;
};

// Looks at `root`/dev, `root`/sys and `root`/proc; `root` is "/" but in tests.
Scan ScanDevices(const std::string& root);

// The maker and model in an IEEE 1284 device ID ("MFG:TALVORIX;MDL:KT7150;
// CMD:ESC;"), joined by a space; "" when it names neither. MFG or
// MANUFACTURER, MDL or MODEL; fields end at ";" or at the end, and one space
// may follow a ";". The udev rule (dist/udev) grants the desktop's user a
// printer by the same reading: "TALVORIX KT7150" here is a match there.
std::string ModelOf(const std::string& deviceId);

}  // namespace ports
