// SPDX-License-Identifier: MIT
#pragma once
// A setting as messages show it: a blank one, or one with spaces at an end,
// in double quotes, so that `cannot open " ": ...` says what was tried.

#include <string>
#include <string_view>

namespace kt7150 {

inline bool IsBlankAtAnEnd(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

inline std::string QuotedIfBlank(std::string_view text) {
  if (!text.empty() && !IsBlankAtAnEnd(text.front()) && !IsBlankAtAnEnd(text.back()))
    return std::string(text);
  return "\"" + std::string(text) + "\"";
}

}  // namespace kt7150
