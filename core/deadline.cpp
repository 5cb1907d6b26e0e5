// SPDX-License-Identifier: MIT
#include "core/deadline.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace kt7150 {

// The cast truncates toward zero, so 2.9 ms left reads as 2; a deadline already passed gives a
// negative count, which is raised to 0.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

int Deadline::NextWait() const {
  // What is left is capped at one slice and raised to at least 1. With a 10 ms slice, 250 ms left
  // gives 10, 3 ms left gives 3, and a passed deadline gives 1, so a poll always waits rather than
  // returning at once.
  return std::clamp(MillisecondsUntil(end_), 1, static_cast<int>(slice_.count()));
}

std::error_code AwaitEmptyQueue(std::chrono::milliseconds stall,
                                const std::function<std::error_code(int& queued)>& queued) {
  // Started at the first queue that is not empty, as in WriteAll.
  std::optional<Deadline> deadline;
  // -1 is below any count, so the first reading only starts the clock and never counts as
  // progress.
  int last = -1;
  for (;;) {
    int now = 0;
    if (std::error_code ec = queued(now)) return ec;
    if (now == 0) return {};
    if (!deadline)
      deadline.emplace(stall);
    else if (now < last)
      deadline->Progress();
    last = now;
    // Checked before sleeping, so a stalled queue fails without one more pause.
    if (deadline->Expired()) return std::make_error_code(std::errc::timed_out);
    std::this_thread::sleep_for(std::chrono::milliseconds(deadline->NextWait()));
  }
}

}  // namespace kt7150
