// SPDX-License-Identifier: MIT
#pragma once
// The receipt the benchmarks send: the demo's preset body, or a longer one.

#include <string>

#include "core/preset_body.h"
#include "tests/support/fixed_clock.h"

namespace bench {

using kt7150::kPresetBody;
using kt7150::test::Noon;

inline std::string BodyOfSize(size_t bytes) {
  std::string body;
  while (body.size() < bytes) body += kPresetBody;
  body.resize(bytes);
  return body;
}

}  // namespace bench
