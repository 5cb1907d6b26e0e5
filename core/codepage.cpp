// SPDX-License-Identifier: MIT
#include "core/codepage.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/environment_locale.h"
#include "core/quoted_if_blank.h"

namespace kt7150 {
namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

class Converter {
 public:
  Converter(const std::string& to, const std::string& from) {
    const std::string& page = to == "UTF-8" ? from : to;
    // iconv takes a blank name for the process locale's codeset, which Qt
    // sets to UTF-8 whatever the user's setting.
    const bool blank = page.find_first_not_of(" \t\n\v\f\r") == std::string::npos;
    cd_ = blank ? reinterpret_cast<iconv_t>(-1) : iconv_open(to.c_str(), from.c_str());
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::invalid_argument("unknown code page " + QuotedIfBlank(page));
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum class Stop { Done, Invalid, Incomplete };

  // Converts as much of `in` as it can, appending to `out`; `in` is advanced
  // past what was converted. Wherever it stops, what the converter still
  // holds is written out and its state is back at the start: a page that
  // combines characters holds the last one, which a byte it cannot decode
  // must not swallow, and a stateful page must shift back before a "?".
  Stop Run(std::string_view& in, std::string& out) {
    char buffer[4096];
    Stop stop = Stop::Done;
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t srcLeft = in.size();
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      int err = errno;
      out.append(buffer, dst - buffer);
      in.remove_prefix(in.size() - srcLeft);
      if (rc != static_cast<size_t>(-1) || err == E2BIG) continue;
      stop = err == EINVAL ? Stop::Incomplete : Stop::Invalid;
      break;
    }
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return stop;
  }

  // The whole of `in` converted, or nothing when any of it cannot be.
  bool Converts(std::string_view in, std::string& out) {
    out.clear();
    return Run(in, out) == Stop::Done;
  }

 private:
  iconv_t cd_;
};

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

// A character the page lacks becomes "?", unless it stands in for a byte;
// `lacking` gets the offset of each, counted from `start`.
void EncodeRun(Converter& conv, std::string_view utf8, size_t start, const std::array<char32_t, 256>& standIn,
               std::string& out, std::vector<size_t>* lacking) {
  const size_t end = start + utf8.size();
  while (conv.Run(utf8, out) != Converter::Stop::Done) {
    std::string_view ch = utf8.substr(0, Utf8Length(utf8.front()));
    int byte = StoodInFor(ch);
    const bool standsIn = byte >= 0 && standIn[byte] == CodePoint(ch);
    out += standsIn ? static_cast<char>(byte) : '?';
    if (!standsIn && lacking) lacking->push_back(end - utf8.size());
    utf8.remove_prefix(ch.size());
  }
}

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

// The codeset of the LC_CTYPE the environment names; ASCII when that locale
// is not installed, as the C library would fall back to it.
std::string EnvironmentCodeset() {
  locale_t loc = EnvironmentLocale(LC_CTYPE_MASK);
  return loc ? nl_langinfo_l(CODESET, loc) : "ANSI_X3.4-1968";
}

bool IsUtf8OrAscii(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
}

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

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

CodePage::CodePage(std::string name) : CodePage(Cached(name)) {}

CodePage::CodePage(Build, std::string name) : name_(std::move(name)) {
  Converter toUnicode("UTF-8", name_);
  Converter fromUnicode(name_, "UTF-8");
  std::string out;
  const std::string ascii = PrintableAscii();
  if (!fromUnicode.Converts(ascii, out) || out != ascii)
    throw std::invalid_argument("code page " + QuotedIfBlank(name_) +
                                " is not 8-bit text: it does not send each printable ASCII "
                                "character as that one byte");
  for (int b = 0x00; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    std::string_view in = one;
    out.clear();
    Converter::Stop stop = toUnicode.Run(in, out);
    if (stop == Converter::Stop::Done && !out.empty()) {
      decoded_[b] = out;
      continue;
    }
    if (stop != Converter::Stop::Invalid) {
      singleByte_ = false;
      lead_[b] = b >= 0x80 && stop == Converter::Stop::Incomplete;
      // A lead byte that starts no character (before a CR, or at the end)
      // is carried as a byte the page cannot decode, not lost.
      if (!lead_[b]) continue;
    }
    for (char32_t candidate : StandInCandidates(static_cast<unsigned char>(b))) {
      if (candidate && !fromUnicode.Converts(Utf8(candidate), out)) {
        standIn_[b] = candidate;
        break;
      }
    }
    decoded_[b] = Undecodable(static_cast<unsigned char>(b));
  }
  if (!singleByte_) return;
  for (int b = 0x00; b <= 0xFF; ++b) {
    const std::string& text = decoded_[b];
    const char32_t c = CodePoint(text);
    if (standIn_[b] || text == kReplacement || !c || std::count(decoded_.begin(), decoded_.end(), text) != 1)
      continue;
    if (!fromUnicode.Converts(text, out) || out != std::string(1, static_cast<char>(b)))
      encodedAs_[c] = static_cast<char>(b);
  }
}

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

LocaleCodePage LocalePage() {
  LocaleCodePage found{EnvironmentLocaleName("LC_CTYPE"), EnvironmentCodeset()};
  found.byLanguage = IsUtf8OrAscii(found.page);
  if (found.byLanguage) found.page = AnsiCodePageOf(found.locale);
  return found;
}

CodePage CodePage::FromLocale() { return CodePage(LocalePage().page); }

std::string LocaleTextAsUtf8(std::string_view text) {
  const std::string codeset = EnvironmentCodeset();
  return IsUtf8OrAscii(codeset) ? std::string(text) : CodePage(codeset).Decode(text);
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

std::string CodePage::Encode(std::string_view utf8, std::vector<size_t>* lacking) const {
  Converter conv(name_, "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  size_t start = 0;
  for (size_t i = 0; i < utf8.size() && !encodedAs_.empty();) {
    const size_t n = std::min(Utf8Length(utf8[i]), utf8.size() - i);
    auto own = encodedAs_.find(CodePoint(utf8.substr(i, n)));
    i += n;
    if (own == encodedAs_.end()) continue;
    EncodeRun(conv, utf8.substr(start, i - n - start), start, standIn_, out, lacking);
    out += own->second;
    start = i;
  }
  EncodeRun(conv, utf8.substr(start), start, standIn_, out, lacking);
  return out;
}

std::string CodePage::Decode(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  if (singleByte_) {
    for (char b : bytes) out += decoded_[static_cast<unsigned char>(b)];
    return out;
  }
  Converter conv("UTF-8", name_);
  while (conv.Run(bytes, out) != Converter::Stop::Done) {
    out += Undecodable(static_cast<unsigned char>(bytes.front()));
    bytes.remove_prefix(1);
  }
  return WellFormed(out);
}

}  // namespace kt7150
