// SPDX-License-Identifier: MIT
// The code pages over any bytes: in an 8-bit page, decoding and encoding
// again gives the bytes back, and decoding does not depend on where the
// bytes are cut; in every page the decoded text is valid UTF-8, and any
// text encodes.

#include <string>
#include <vector>

#include "core/codepage.h"
#include "fuzz/fuzz_input.h"

namespace {

// Well-formed UTF-8: no stray or missing continuation, no overlong form, no
// surrogate, nothing past U+10FFFF.
bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = text[i];
    const size_t n = kt7150::Utf8Length(lead);
    if ((n == 1 && lead >= 0x80) || i + n > text.size()) return false;
    char32_t c = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      const unsigned char next = text[i + k];
      if ((next & 0xC0) != 0x80) return false;
      c = c << 6 | (next & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Input in = fuzz::Parse(data, size);
  // 8-bit pages where no two bytes decode to the same character, so that
  // the round trip can be exact; among them ones that combine characters
  // (CP1258, CP1255) and ones with bytes they cannot decode.
  static const std::vector<kt7150::CodePage> eightBit =
      fuzz::Pages({"WINDOWS-1252", "CP1258", "CP1255", "ISO-8859-8", "KOI8-R", "CP437", "ISO-8859-7", "CP874",
                   "CP1256", "ASCII"});
  static const std::vector<kt7150::CodePage> multiByte =
      fuzz::Pages({"BIG5", "SHIFT_JIS", "GBK", "EUC-JP", "ISO-2022-JP", "UTF-8"});
  const size_t pick = in.page % (eightBit.size() + multiByte.size());
  const bool exact = pick < eightBit.size();
  const kt7150::CodePage& page = exact ? eightBit[pick] : multiByte[pick - eightBit.size()];

  const std::string decoded = page.Decode(in.text);
  fuzz::Check(IsUtf8(decoded), "decoded text is UTF-8");
  const std::string encoded = page.Encode(decoded);
  page.Encode(in.text);
  if (!exact) return 0;
  fuzz::Check(encoded == in.text, "decode then encode gives the bytes back");
  std::string inPieces;
  for (std::string_view piece : fuzz::Pieces(in.text, in.cuts)) inPieces += page.Decode(piece);
  fuzz::Check(inPieces == decoded, "decoding does not depend on where the bytes are cut");
  return 0;
}
