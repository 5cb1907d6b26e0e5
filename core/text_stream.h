// SPDX-License-Identifier: MIT
#pragma once
// A text to print as the printer's bytes: what kt7150-print sends and what
// the CUPS filter writes, one conversion for both.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/receipt_stream.h"

namespace kt7150 {

enum class TextForm {
  // The pitch, each line through the code page ending in CR LF, a form feed.
  Plain,
  // The windows' receipt around the text: KT7150's serial stream with it as
  // the body.
  Receipt,
  // The bytes as they are.
  Raw,
};

// Characters the code page lacks, each sent as the windows send it.
struct Lacking {
  size_t count = 0;
  // Where the first one is, from 1; the column counts characters.
  size_t line = 0;
  size_t column = 0;
};

struct TextBytes {
  std::string bytes;
  Lacking lacking;
};

// `utf8` is the text; every line end in it (LF, CR LF, CR) becomes CR LF,
// and the printer's own codes pass unchanged. `pitch` is kPitch15, kPitch12
// or kPitch8.
TextBytes TextStream(std::string_view utf8, TextForm form, char pitch, const CodePage& codePage,
                     const LocalTimeSource& clock = SystemClock);

// The pitch that `cpi` (15, 12, 8) selects; 0 for any other.
char PitchOfCpi(std::string_view cpi);

}  // namespace kt7150
