// SPDX-License-Identifier: MIT
#pragma once
// The links a virtual printer makes to its pseudo-terminals, whose own names
// the system hands to other terminals once the printer has gone.

#include <string>

#include "core/port_link.h"

namespace kt7150 {

// $XDG_RUNTIME_DIR/kt7150, or without it /tmp/kt7150-UID: a folder of the
// user's alone, with a file "lock" that the running printer holds.
std::string PrinterLinksFolder();

// A link in that folder leads to a port only while a printer holds the
// lock: one a killed printer left may lead into someone else's terminal.
// Fails naming the reason when `path` is such a link and no printer runs.
LinkError CheckPrinterLink(const std::string& path);

}  // namespace kt7150
