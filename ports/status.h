// SPDX-License-Identifier: MIT
#pragma once
// Whether each port's printer is there, asked without printing: a device
// opened and its status lines read, a network printer connected to and let
// go, a CUPS queue's state asked of its server. Nothing is written.

#include <chrono>
#include <string>
#include <vector>

#include "core/port_settings.h"

namespace ports {

struct PortStatus {
  bool ready = false;
  std::string text;                 // where it goes and what the printer says
  std::vector<std::string> advice;  // when it is not ready
};

// `root` is where the kernel's console is looked up: "/" but in tests.
PortStatus StatusOf(const kt7150::PortSetting& setting, std::chrono::milliseconds limit,
                    const std::string& root);

}  // namespace ports
