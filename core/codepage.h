#pragma once
// Text to printer bytes and back: the editors hold Unicode (UTF-8), the printer
// takes one 8-bit code page.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kt7150 {

class CodePage {
 public:
  // Throws std::invalid_argument when iconv knows no such code page.
  explicit CodePage(std::string name);

  // KT7150_CODEPAGE when set; otherwise the codeset of the user's LC_CTYPE
  // (read from the environment, not from the process locale, which Qt
  // rewrites), with WINDOWS-1252 standing in for UTF-8 and plain ASCII.
  static CodePage FromEnvironment();

  const std::string& Name() const { return name_; }

  // A character the code page lacks becomes "?".
  std::string Encode(std::string_view utf8) const;
  std::string Decode(std::string_view bytes) const;

  // True for a byte that starts a multi-byte character.
  bool IsLeadByte(unsigned char byte) const { return lead_[byte]; }

 private:
  std::string name_;
  // Bytes iconv cannot decode and whose Latin-1 twin the page cannot encode
  // travel as that twin (0x81 <-> U+0081), so every byte survives a round trip.
  std::array<bool, 256> passthrough_{};
  std::array<bool, 256> lead_{};
};

// Bytes in the UTF-8 character that starts with `lead`; 1 for a stray byte.
size_t Utf8Length(unsigned char lead);

}  // namespace kt7150
