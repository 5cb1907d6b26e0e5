#pragma once
// The receipt the benchmarks send: the demo's preset body, or a longer one.

#include <ctime>
#include <string>

#include "Form1.h"

namespace bench {

// KT7150's own preset body.
inline const std::string kPresetBody = ::kPresetBody;

inline std::string BodyOfSize(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += kPresetBody;
  body.resize(bytes);
  return body;
}

inline std::tm Noon() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return t;
}

}  // namespace bench
