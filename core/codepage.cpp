// SPDX-License-Identifier: MIT
// What every platform shares of the code page; iconv's side is in
// codepage_iconv.cpp, Windows' in codepage_win32.cpp.
#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>

#include "core/codepage.h"
#include "core/codepage_text.h"

namespace kt7150 {
namespace codepage_text {

// Only the code points that stand in for bytes: U+0080 and above.
std::string Utf8(char32_t c) {
  auto next = [c](int shift) { return static_cast<char>(0x80 | ((c >> shift) & 0x3F)); };
  if (c < 0x800) return {static_cast<char>(0xC0 | (c >> 6)), next(0)};
  if (c < 0x10000) return {static_cast<char>(0xE0 | (c >> 12)), next(6), next(0)};
  return {static_cast<char>(0xF0 | (c >> 18)), next(12), next(6), next(0)};
}

// The code point of one whole UTF-8 character; 0 for anything else.
char32_t CodePoint(std::string_view ch) {
  auto at = [&](size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(ch[i])); };
  if (ch.empty() || ch.size() != Utf8Length(ch[0])) return 0;
  switch (ch.size()) {
    case 1: return at(0);
    case 2: return (at(0) & 0x1F) << 6 | (at(1) & 0x3F);
    case 3: return (at(0) & 0x0F) << 12 | (at(1) & 0x3F) << 6 | (at(2) & 0x3F);
    default: return (at(0) & 0x07) << 18 | (at(1) & 0x3F) << 12 | (at(2) & 0x3F) << 6 | (at(3) & 0x3F);
  }
}

// What may stand in for a byte the page cannot decode, in order: its C1
// control twin for 0x80..0x9F, invisible as the byte is to the page; then a
// private-use character, U+F700 plus the byte; then, for a page that has
// those (Big5 gives its user-defined area U+F780..U+F7FF), U+10F700 plus the
// byte. One the page itself encodes cannot.
constexpr char32_t kPrivateUse = 0xF700;
constexpr char32_t kSupplementaryPrivateUse = 0x10F700;

std::array<char32_t, 3> StandInCandidates(unsigned char byte) {
  return {byte >= 0x80 && byte <= 0x9F ? char32_t{byte} : 0, kPrivateUse + byte,
          kSupplementaryPrivateUse + byte};
}

// The byte `ch` could stand in for, whichever page; -1 for none.
int StoodInFor(std::string_view ch) {
  char32_t c = CodePoint(ch);
  if (c >= 0x80 && c <= 0x9F) return static_cast<int>(c);
  for (char32_t base : {kPrivateUse, kSupplementaryPrivateUse})
    if (c >= base && c <= base + 0xFF) return static_cast<int>(c - base);
  return -1;
}

namespace {

// Bytes in the well-formed UTF-8 character at the start of `text`; 0 for
// none. iconv's UTF-8 to UTF-8 lets through forms beyond U+10FFFF.
size_t WellFormedLength(std::string_view text) {
  const size_t n = Utf8Length(text.front());
  if (n > text.size() || (n == 1 && static_cast<unsigned char>(text.front()) >= 0x80)) return 0;
  const char32_t c = CodePoint(text.substr(0, n));
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) return 0;
  if (c < least[n] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return 0;
  return n;
}

}  // namespace

// `utf8` with each byte that starts no well-formed character replaced.
std::string WellFormed(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    const size_t n = WellFormedLength(utf8);
    out += n ? utf8.substr(0, n) : std::string_view(kReplacement);
    utf8.remove_prefix(std::max<size_t>(n, 1));
  }
  return out;
}

std::string PrintableAscii() {
  std::string ascii;
  for (char c = 0x20; c < 0x7F; ++c) ascii += c;
  return ascii;
}

}  // namespace codepage_text

namespace {

// The ANSI code pages of Windows by language; the first row that fits a
// locale is its page. `variant` is a territory ("TW") or a script modifier
// ("@latin"); empty fits every locale of the language.
struct AnsiPage {
  std::string_view language;
  std::string_view variant;
  const char* page;
};

constexpr AnsiPage kAnsiPages[] = {
    {"zh", "TW", "BIG5"},
    {"zh", "HK", "BIG5"},
    {"zh", "MO", "BIG5"},
    // zh_CN, zh_SG, and Chinese with no territory, as Windows' neutral one.
    {"zh", "", "GBK"},
    {"ja", "", "SHIFT_JIS"},
    // Windows' Korean page is the unified Hangul one, EUC-KR and more.
    {"ko", "", "CP949"},
    {"sr", "@latin", "WINDOWS-1250"},
    {"ru", "", "WINDOWS-1251"},
    {"uk", "", "WINDOWS-1251"},
    {"be", "", "WINDOWS-1251"},
    {"bg", "", "WINDOWS-1251"},
    {"sr", "", "WINDOWS-1251"},
    {"mk", "", "WINDOWS-1251"},
    {"pl", "", "WINDOWS-1250"},
    {"cs", "", "WINDOWS-1250"},
    {"sk", "", "WINDOWS-1250"},
    {"hu", "", "WINDOWS-1250"},
    {"hr", "", "WINDOWS-1250"},
    {"sl", "", "WINDOWS-1250"},
    {"ro", "", "WINDOWS-1250"},
    {"el", "", "WINDOWS-1253"},
    {"tr", "", "WINDOWS-1254"},
    {"az", "", "WINDOWS-1254"},
    {"he", "", "WINDOWS-1255"},
    {"ar", "", "WINDOWS-1256"},
    {"fa", "", "WINDOWS-1256"},
    {"ur", "", "WINDOWS-1256"},
    {"lt", "", "WINDOWS-1257"},
    {"lv", "", "WINDOWS-1257"},
    {"et", "", "WINDOWS-1257"},
    {"vi", "", "WINDOWS-1258"},
    {"th", "", "CP874"},
};
constexpr const char* kWesternPage = "WINDOWS-1252";

}  // namespace

using codepage_text::kReplacement;
using codepage_text::Utf8;

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

CodePage::CodePage(std::string name) : CodePage(Cached(name)) {}

// Pages are never dropped, so a page found stays where it is after the
// lock is given back.
const CodePage& CodePage::Cached(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, CodePage, std::less<>> pages;
  std::lock_guard lock(mutex);
  auto it = pages.find(name);
  if (it == pages.end()) it = pages.emplace(name, CodePage(Build{}, name)).first;
  return it->second;
}

std::string AnsiCodePageOf(std::string_view locale) {
  // language[_territory][.codeset][@modifier]
  const size_t at = locale.find('@');
  const std::string_view modifier = at == std::string_view::npos ? "" : locale.substr(at);
  const std::string_view name = locale.substr(0, std::min(locale.find('.'), at));
  const size_t underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  const std::string_view territory = underscore == std::string_view::npos ? "" : name.substr(underscore + 1);
  for (const AnsiPage& row : kAnsiPages)
    if (row.language == language &&
        (row.variant.empty() || row.variant == territory || row.variant == modifier))
      return row.page;
  return kWesternPage;
}

CodePage CodePage::FromSetting(const char* setting, const std::string& name) {
  try {
    return CodePage(name);
  } catch (const std::invalid_argument& e) {
    throw std::invalid_argument(std::string(setting) + ": " + e.what());
  }
}

std::string CodePage::Undecodable(unsigned char byte) const {
  return standIn_[byte] ? Utf8(standIn_[byte]) : kReplacement;
}

std::string CodePage::Decode(std::string_view bytes) const {
  if (!singleByte_) return DecodeMultiByte(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) out += decoded_[static_cast<unsigned char>(b)];
  return out;
}

}  // namespace kt7150
