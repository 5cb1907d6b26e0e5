// SPDX-License-Identifier: MIT
#pragma once
// The one time limit of every wait on a printer: no progress for so long.

#include <chrono>
#include <functional>
#include <system_error>

namespace kt7150 {

// What is left until `deadline`, for poll(); 0 once it has passed.
int MillisecondsUntil(std::chrono::steady_clock::time_point deadline);

// Some drivers (the classic lp) report writable from poll while still
// refusing writes; waiting in short slices keeps that from spinning.
inline constexpr std::chrono::milliseconds kPollSlice{10};

// A step's time limit: it fails once nothing has moved for `stall`, and no
// wait in between is longer than `slice`.
class Deadline {
 public:
  explicit Deadline(std::chrono::milliseconds stall, std::chrono::milliseconds slice = kPollSlice)
      : stall_(stall), slice_(slice), end_(std::chrono::steady_clock::now() + stall) {}
  // Something moved: the whole stall limit is left again.
  void Progress() { end_ = std::chrono::steady_clock::now() + stall_; }
  bool Expired() const { return std::chrono::steady_clock::now() >= end_; }
  // The next poll's or pause's milliseconds: what is left, from 1 up to a slice.
  int NextWait() const;

 private:
  std::chrono::milliseconds stall_;
  std::chrono::milliseconds slice_;
  std::chrono::steady_clock::time_point end_;
};

// Waits until `queued` reads an output queue empty, looking again every
// slice: a queue that shrinks, however slowly, is progress; one that has not
// shrunk for `stall` times out.
std::error_code AwaitEmptyQueue(std::chrono::milliseconds stall,
                                const std::function<std::error_code(int& queued)>& queued);

}  // namespace kt7150
