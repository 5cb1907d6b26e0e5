// SPDX-License-Identifier: MIT
#include "virtual_printer/size_text.h"

#include <charconv>

namespace virtual_printer {
namespace {

// Listed largest first, so that SizeText picks the biggest unit that divides the size exactly;
// each shift is the base-2 logarithm of that unit in bytes.
constexpr std::pair<char, int> kSizeUnits[] = {{'G', 30}, {'M', 20}, {'K', 10}};

}  // namespace

std::string SizeText(std::uintmax_t bytes) {
  // For example, 3145728 divides by 2^20 but not by 2^30, giving "3 MiB"; 1536 divides by none of
  // the units, so it is written as "1536 bytes".
  for (const auto& [unit, shift] : kSizeUnits)
    if (bytes % (std::uintmax_t{1} << shift) == 0) return std::to_string(bytes >> shift) + " " + unit + "iB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

bool ParseSize(const std::string& text, std::uintmax_t& bytes) {
  std::uintmax_t number = 0;
  const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
  // A failed parse rejects the text, as does an explicit 0.
  if (ec != std::errc() || number == 0) return false;
  const std::string unit(stop, text.data() + text.size());
  if (unit.empty()) {
    bytes = number;
    return true;
  }
  for (const auto& [name, shift] : kSizeUnits)
    if (unit.size() == 1 && unit[0] == name && number <= (UINTMAX_MAX >> shift)) {
      bytes = number << shift;
      return true;
    }
  return false;
}

}  // namespace virtual_printer
