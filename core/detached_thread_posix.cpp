// SPDX-License-Identifier: MIT
#include "core/detached_thread.h"

#include <thread>

namespace kt7150 {

void RunDetached(std::function<void()> work) { std::thread(std::move(work)).detach(); }

}  // namespace kt7150
