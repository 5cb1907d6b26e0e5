#pragma once
// The receipt the benchmarks send: the demo's preset body, or a longer one.

#include <ctime>
#include <string>

#include "Form1.h"
#include "fixed_clock.h"

namespace bench {

using kt7150::test::Noon;

// KT7150's own preset body.
inline const std::string kPresetBody = ::kPresetBody;

inline std::string BodyOfSize(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += kPresetBody;
  body.resize(bytes);
  return body;
}

}  // namespace bench
