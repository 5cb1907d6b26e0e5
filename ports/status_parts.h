// SPDX-License-Identifier: MIT
#pragma once
// How status asks a device and a print server: what both platforms share
// is in status.cpp, each platform's own in status_posix.cpp and
// status_win32.cpp.

#include <chrono>
#include <string>

#include "core/port_link.h"
#include "core/port_target.h"
#include "ports/status.h"

namespace ports {

// The server's or a closer reason, else the code's message.
std::string Reason(const kt7150::LinkError& error);
PortStatus Failed(std::string text, std::string advice, Readiness readiness = Readiness::NotReady);

// The device opened as a job would and what its printer reports.
PortStatus Opened(const std::string& path, const kt7150::LineSettings& line);

PortStatus DeviceStatus(const std::string& path, const kt7150::LineSettings& line, const std::string& root);
PortStatus QueueStatus(const kt7150::CupsTarget& target, std::chrono::milliseconds limit);

}  // namespace ports
