// SPDX-License-Identifier: MIT
#include "core/text_stream.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace kt7150 {
namespace {

// Lines of `text` joined by CR LF, whichever line end each had; a last line
// without one gets it when `endLast` asks.
std::string CrLfLines(std::string_view text, bool endLast) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      out += kCrLf;
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  if (endLast && !out.empty() && !out.ends_with(kCrLf)) out += kCrLf;
  return out;
}

// How many offsets, and the line and column of the first, in `text`, whose
// lines end in CR LF.
Lacking Where(std::string_view text, const std::vector<size_t>& offsets) {
  if (offsets.empty()) return {};
  Lacking where{offsets.size(), 1, 1};
  for (size_t i = 0; i < offsets.front(); i += Utf8Length(text[i])) {
    if (text[i] == '\n') {
      ++where.line;
      where.column = 1;
    } else if (text[i] != '\r') {
      ++where.column;
    }
  }
  return where;
}

}  // namespace

char PitchOfCpi(std::string_view cpi) {
  constexpr std::array<std::pair<std::string_view, char>, 3> kPitches{
      {{"15", kPitch15}, {"12", kPitch12}, {"8", kPitch8}}};
  auto found = std::find_if(kPitches.begin(), kPitches.end(), [&](const auto& p) { return p.first == cpi; });
  return found == kPitches.end() ? 0 : found->second;
}

TextBytes TextStream(std::string_view utf8, TextForm form, char pitch, const CodePage& codePage,
                     const LocalTimeSource& clock) {
  if (form == TextForm::Raw) return {std::string(utf8), {}};
  const std::string lines = CrLfLines(utf8, form == TextForm::Plain);
  std::vector<size_t> lacking;
  TextBytes out;
  if (form == TextForm::Plain) {
    out.bytes = kEscape + pitch + codePage.Encode(lines, &lacking) + kFormFeed;
  } else {
    // The stream encodes the body itself; this reading only finds what it lacks.
    codePage.Encode(lines, &lacking);
    for (const Piece& piece : BuildSerialStream(pitch, lines, kKT7150Behaviour, clock, codePage))
      out.bytes += WireBytes(piece);
  }
  out.lacking = Where(lines, lacking);
  return out;
}

}  // namespace kt7150
