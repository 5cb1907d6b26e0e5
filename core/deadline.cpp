// SPDX-License-Identifier: MIT
#include "core/deadline.h"

#include <algorithm>

namespace kt7150 {

int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int Deadline::NextWait() const {
  return std::clamp(MillisecondsUntil(end_), 1, static_cast<int>(slice_.count()));
}

}  // namespace kt7150
