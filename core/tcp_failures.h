// SPDX-License-Identifier: MIT
#pragma once
// How every platform's TCP link words a connection that ended too soon.

#include <chrono>
#include <system_error>

#include "core/port_link.h"

namespace kt7150 {

// The codes that say the printer went away.
bool IsDrop(std::error_code ec);
LinkError Dropped(std::error_code ec);
// The printer closed, but not after taking everything.
LinkError DroppedAtEnd();
// No close from the printer within the stall limit after the receipt.
LinkError Unanswered(std::chrono::milliseconds stall);

}  // namespace kt7150
