#pragma once
// Reading the receipt body that pitchdemo shows at start-up.

#include <cstddef>
#include <string>
#include <string_view>

#include "codepage.h"

namespace pitchdemo {

// The most body bytes the editor takes.
inline constexpr std::size_t kMemoCapacity = 1 << 20;

// CR LF stays; a lone CR or LF becomes CR LF; the text ends at the first NUL,
// whatever precedes it.
// In a multi-byte code page a trail byte is copied with its lead byte, never
// taken for a line break.
std::string NormaliseBody(std::string_view bytes, const kt7150::CodePage& codePage);

// The file's text as UTF-8 for the editor. Throws std::runtime_error with
// "Cannot open file <path>" or "Text exceeds memo capacity". Never reads more
// than the capacity and one byte, and never waits: what cannot be read at
// once and in full (a FIFO, a terminal, a device that does not end) cannot
// be opened.
std::string LoadBodyFile(const std::string& path, const kt7150::CodePage& codePage);

}  // namespace pitchdemo
