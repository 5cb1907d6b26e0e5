// SPDX-License-Identifier: MIT
#pragma once
// Sizes as the options take them and the messages write them.

#include <cstdint>
#include <string>

namespace virtual_printer {

// "1 GiB", "500 MiB", "20000 bytes": a size as the options take it.
std::string SizeText(std::uintmax_t bytes);
// A number of bytes, or of KiB, MiB or GiB with K, M or G after it; false
// when the text is none of those or the size is 0.
bool ParseSize(const std::string& text, std::uintmax_t& bytes);

}  // namespace virtual_printer
