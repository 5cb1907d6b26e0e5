// SPDX-License-Identifier: MIT
#pragma once
// Device names that would take a receipt somewhere else than a printer: the
// kernel's console and virtual consoles, a device that swallows every byte,
// a pseudo-terminal, a device that is not there, a relative path.

#include <string>
#include <vector>

namespace ports {

struct DeviceCheck {
  bool refused = false;     // a relative path: set does not write it
  bool neverReady = false;  // the console, /dev/null and the like
  std::string warning;      // "" when nothing is wrong with it
};

// `value` as a port's device; looks under `root` ("/" but in tests).
// Network printers and queues are not looked at.
DeviceCheck CheckDevice(const std::string& value, const std::string& root);

// The devices the kernel's console writes to, as /dev paths, from the
// console= options the kernel was started with and the consoles it has.
std::vector<std::string> ConsoleDevices(const std::string& root);

// The text for a device that is the kernel's console.
std::string ConsoleWarning(const std::string& path);

}  // namespace ports
