// SPDX-License-Identifier: MIT
#pragma once
// The pace of a serial wire, for a port that reads no faster than one.

#include <chrono>
#include <cstddef>

namespace virtual_printer {

// What a wire at `baud` carries, 10 bits a byte, from its first byte after a
// pause: an idle line saves up no time.
class WirePace {
 public:
  using SteadyClock = std::chrono::steady_clock;
  explicit WirePace(int baud) : baud_(baud) {}
  void Start(SteadyClock::time_point now);
  // How many bytes the wire has carried by `now` and not yet been spent.
  size_t Allowance(SteadyClock::time_point now);
  void Spend(size_t bytes) { credit_ -= static_cast<double>(bytes); }

 private:
  int baud_;
  SteadyClock::time_point last_;
  double credit_ = 0;
};

}  // namespace virtual_printer
