// SPDX-License-Identifier: MIT
#pragma once
// The way out of a failure to reach the printer, said the same way by
// kt7150-ports and by the windows' message boxes.

#include <string>
#include <system_error>

namespace kt7150 {

// For a device that cannot be opened or used: who may open it, whether it
// is there. "" when there is nothing a user can do.
std::string DeviceAdvice(const std::string& path, std::error_code ec);
// For a network printer that cannot be reached.
std::string NetworkAdvice(std::error_code ec);
// For a CUPS queue: an unknown queue, a server that is not there.
std::string QueueAdvice(std::error_code ec);
// For a port whose setting names no device in a form that can be used.
std::string SettingAdvice();

// Why the user may not open `path` and how to change that: a group to join,
// a login to renew; "" when the device cannot be looked at.
std::string PermissionAdvice(const std::string& path);

// `command` as this user gives it to change the system: after "sudo ", but
// as root, where there may be no sudo, as it stands.
std::string AsAdmin(const std::string& command);

}  // namespace kt7150
