// SPDX-License-Identifier: MIT
#include "virtual_printer/wire_pace.h"

namespace virtual_printer {

void WirePace::Start(SteadyClock::time_point now) {
  last_ = now;
  // Credit is dropped so that an idle line earns nothing before its first byte.
  credit_ = 0;
}

size_t WirePace::Allowance(SteadyClock::time_point now) {
  // Ten bits make a byte, so at 9600 baud half a second adds 480 bytes. Fractions carry over to
  // the next call.
  credit_ += std::chrono::duration<double>(now - last_).count() * baud_ / 10.0;
  last_ = now;
  return credit_ >= 1 ? static_cast<size_t>(credit_) : 0;
}

}  // namespace virtual_printer
