// SPDX-License-Identifier: MIT
#pragma once
// Work run on a thread of its own that nobody waits for, as a lookup that
// may outlast its caller's time limit.

#include <functional>

namespace kt7150 {

// Throws std::system_error when the system makes no thread.
void RunDetached(std::function<void()> work);

}  // namespace kt7150
