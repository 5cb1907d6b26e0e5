// SPDX-License-Identifier: MIT
#pragma once
// Text to printer bytes and back: the editors hold Unicode (UTF-8), the printer
// takes one 8-bit code page.

#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kt7150 {

class CodePage {
 public:
  // A copy of the page of that name, which is built once and kept: building
  // asks iconv about every byte, which would cost each receipt far more
  // than its stream. Throws std::invalid_argument when iconv knows no such
  // code page, or when the page does not send each printable ASCII
  // character as that one byte with no mark (UTF-16, UCS-4, EBCDIC): the
  // printer's codes and the receipt's own text are ASCII.
  explicit CodePage(std::string name);

  // The page of LocalePage().
  static CodePage FromLocale();
  // KT7150_CODEPAGE when set, otherwise FromLocale(); a refusal names the
  // variable. Defined beside the other KT7150_ variables, in
  // port_settings.cpp, which alone reads them.
  static CodePage FromEnvironment();
  // The page `name` that `setting` holds; a refusal names the setting.
  static CodePage FromSetting(const char* setting, const std::string& name);

  const std::string& Name() const { return name_; }

  // A character the code page lacks becomes "?"; `lacking`, when given,
  // gets the offset in `utf8` of each such character.
  std::string Encode(std::string_view utf8, std::vector<size_t>* lacking = nullptr) const;
  std::string Decode(std::string_view bytes) const;

  // True for a byte that starts a multi-byte character.
  bool IsLeadByte(unsigned char byte) const { return lead_[byte]; }

 private:
  struct Build {};
  CodePage(Build, std::string name);
  static const CodePage& Cached(const std::string& name);

  std::string Undecodable(unsigned char byte) const;
  // Decode() for a page with lead bytes, through the platform's converter.
  std::string DecodeMultiByte(std::string_view bytes) const;

  std::string name_;
  // A byte the page cannot decode is carried as a character that stands in
  // for it, so that every byte survives a round trip; 0 where none could be.
  std::array<char32_t, 256> standIn_{};
  std::array<bool, 256> lead_{};
  // Where every byte decodes on its own, bytes are decoded one by one: iconv
  // would compose a letter and a following accent byte into one character,
  // which encodes back as another byte.
  bool singleByte_ = true;
  std::array<std::string, 256> decoded_;
  // Characters that iconv encodes as another byte than the one alone that
  // decodes to them (CP1046 writes its presentation forms as base letters).
  std::map<char32_t, char> encodedAs_;
};

// The ANSI code page Windows gives the language and territory of a locale
// name such as "zh_TW.UTF-8" or "sr_RS@latin": the page a program written
// for Windows prints in on a desktop in that language. WINDOWS-1252 for a
// language with no page of its own, "C" and "POSIX" included.
std::string AnsiCodePageOf(std::string_view locale);

// The page a job takes when no setting names one, and the locale it follows.
struct LocaleCodePage {
  std::string locale;  // as the environment names LC_CTYPE's: "zh_TW.UTF-8"
  std::string page;    // "BIG5"
  // The locale's codeset is UTF-8 or ASCII, and the page its language's.
  bool byLanguage = false;
};

// The codeset of the user's LC_CTYPE (read from the environment, not from
// the process locale, which Qt rewrites); under UTF-8 or plain ASCII, which
// are no 8-bit page, the ANSI code page of the locale's language.
LocaleCodePage LocalePage();

// Text in the codeset of the user's LC_CTYPE, as UTF-8; under UTF-8 and
// ASCII it is taken as UTF-8.
std::string LocaleTextAsUtf8(std::string_view text);

// Bytes in the UTF-8 character that starts with `lead`; 1 for a stray byte.
size_t Utf8Length(unsigned char lead);

}  // namespace kt7150
