// SPDX-License-Identifier: MIT
#pragma once
// What every harness makes of libFuzzer's bytes: the first picks a code
// page, the second decides where the text is cut into pieces, the rest is
// the text. The seeds are written in the same form.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "core/codepage.h"

namespace fuzz {

struct Input {
  uint8_t page = 0;
  uint8_t cuts = 0;
  std::string_view text;
};

inline Input Parse(const uint8_t* data, size_t size) {
  Input in;
  if (size > 0) in.page = data[0];
  if (size > 1) in.cuts = data[1];
  if (size > 2) in.text = {reinterpret_cast<const char*>(data) + 2, size - 2};
  return in;
}

// `text` cut into pieces, empty ones among them, the longest up to 64 bytes.
inline std::vector<std::string_view> Pieces(std::string_view text, uint8_t cuts) {
  std::vector<std::string_view> pieces;
  uint32_t state = cuts * 2654435761u + 1;
  const uint32_t longest = cuts % 64 + 1;
  while (!text.empty()) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const size_t n = std::min<size_t>(state % (longest + 1), text.size());
    pieces.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

// Made once per run: making a page asks iconv about every byte.
inline std::vector<kt7150::CodePage> Pages(std::initializer_list<const char*> names) {
  std::vector<kt7150::CodePage> pages;
  for (const char* name : names) pages.emplace_back(name);
  return pages;
}

// A property that does not hold ends the run, so that libFuzzer keeps the input.
inline void Check(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "property does not hold: %s\n", property);
  std::abort();
}

}  // namespace fuzz
