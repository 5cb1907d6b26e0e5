// SPDX-License-Identifier: MIT
#pragma once
// The commands that reach the printer, test and status, as both tools run
// them on the ports' settings.

#include <string>

#include "core/port_settings.h"

namespace ports {

// A value from the settings or from a device, as one line of output.
std::string OneLine(const std::string& text);

// Prints the code page test receipt on `port`; the rows as the code page
// reads them go to standard output.
int TestPort(const kt7150::PortName& port, const kt7150::PortSettings& settings);

// A line for each port, or `only`, saying whether its printer is there;
// returns the worst answer as status exits with it. `root` is where
// devices are looked up: "/" but in tests.
int ReportStatus(const kt7150::PortName* only, const kt7150::PortSettings& settings, const std::string& root);

}  // namespace ports
