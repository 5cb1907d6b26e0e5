// SPDX-License-Identifier: MIT
#pragma once
// Reading the receipt body that pitchdemo shows at start-up.

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/port_settings.h"

namespace pitchdemo {

// The most body bytes the editor takes.
inline constexpr std::size_t kMemoCapacity = 1 << 20;

// CR LF stays; a lone CR or LF becomes CR LF; the text ends at the first NUL,
// whatever precedes it.
// In a multi-byte code page a trail byte is copied with its lead byte, never
// taken for a line break.
std::string NormaliseBody(std::string_view bytes, const kt7150::CodePage& codePage);

// read(2)'s contract: bytes put into the buffer, 0 at the end, -1 and errno.
using ReadSome = std::function<ssize_t(char* buffer, std::size_t count)>;

// What `read` gives until it ends, at most the capacity and one byte. `size`
// is what a regular file says it holds; without one, a source that has not
// ended by the capacity and one never does. nullopt when a read fails or the
// source does not end.
std::optional<std::string> ReadBodyBytes(const ReadSome& read, std::optional<std::size_t> size);

// The bytes of a body file as the editor's UTF-8 text. Throws
// std::runtime_error with "Text exceeds memo capacity".
std::string BodyText(std::string_view bytes, const kt7150::CodePage& codePage);

// The page the body is read in. Settings that cannot be read, or a code
// page they name that is refused, are the first job's failure, told when a
// receipt is tried: the body is read all the same, in the page of the
// variable where that is taken, else in the locale's.
kt7150::CodePage BodyCodePage(const std::function<kt7150::PortSettings()>& settings);

// The file's text as UTF-8 for the editor. Throws std::runtime_error with
// "Cannot open file <path>" or "Text exceeds memo capacity". Never reads more
// than the capacity and one byte, and never waits: what cannot be read at
// once and in full (a FIFO, a terminal, a device that does not end) cannot
// be opened.
std::string LoadBodyFile(const std::string& path, const kt7150::CodePage& codePage);

}  // namespace pitchdemo
