// SPDX-License-Identifier: MIT
#pragma once
// What every platform's code page shares: UTF-8 taken apart and put
// together, and the characters that stand in for bytes a page cannot decode.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kt7150::codepage_text {

inline const std::string kReplacement = "\xEF\xBF\xBD";

// Only the code points that stand in for bytes: U+0080 and above.
std::string Utf8(char32_t c);
// The code point of one whole UTF-8 character; 0 for anything else.
char32_t CodePoint(std::string_view ch);
// What may stand in for a byte the page cannot decode, in order.
std::array<char32_t, 3> StandInCandidates(unsigned char byte);
// The byte `ch` could stand in for, whichever page; -1 for none.
int StoodInFor(std::string_view ch);
// `utf8` with each byte that starts no well-formed character replaced.
std::string WellFormed(std::string_view utf8);
// Every printable ASCII character, which each page must send as itself.
std::string PrintableAscii();

}  // namespace kt7150::codepage_text
