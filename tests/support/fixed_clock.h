// SPDX-License-Identifier: MIT
#pragma once
// One fixed clock reading, for tests and benchmarks: 15 December 2026 at noon.

#include <ctime>

namespace kt7150::test {

inline std::tm Noon() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return t;
}

}  // namespace kt7150::test
