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

// What asking came to, from the best to the worst.
enum class Readiness {
  Ready,
  NotReady,
  CannotAsk,  // a print server that does not answer, a setting that names no printer
};

struct PortStatus {
  Readiness readiness = Readiness::NotReady;
  std::string text;                 // where it goes and what the printer says
  std::vector<std::string> advice;  // when it is not ready
};

// `root` is where the kernel's console is looked up: "/" but in tests.
PortStatus StatusOf(const kt7150::PortSetting& setting, std::chrono::milliseconds limit,
                    const std::string& root);

}  // namespace ports
