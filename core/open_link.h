// SPDX-License-Identifier: MIT
#pragma once
// The link for each kind of target a port's setting names.

#include <chrono>
#include <functional>
#include <memory>

#include "core/device_link.h"
#include "core/port_link.h"
#include "core/port_target.h"
#include "core/serial_line.h"

namespace kt7150 {

// What a link is opened with. `access` and `line` are for a device; a
// network printer or print server owns its own line.
struct LinkOptions {
  DeviceAccess access;
  LineSettings line;
  std::chrono::milliseconds stall{};
};

// The target's name whether or not it could be opened, and its link or why not.
struct OpenedLink {
  LinkName name;
  std::unique_ptr<PortLink> link;  // nullptr when `error` is set
  LinkError error;
};

using LinkOpener = std::function<OpenedLink(const PortTarget& target, const LinkOptions& options)>;

// Opens a device file, connects to a network printer or creates a job on a
// CUPS queue.
OpenedLink OpenLink(const PortTarget& target, const LinkOptions& options);

}  // namespace kt7150
