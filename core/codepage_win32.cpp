// SPDX-License-Identifier: MIT
// The code page through Windows' own tables: MultiByteToWideChar and
// WideCharToMultiByte. The names are iconv's, as in the settings on Linux.
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>
#include <vector>

#include "core/codepage.h"
#include "core/codepage_text.h"
#include "core/quoted_if_blank.h"
#include "core/win32_text.h"

namespace kt7150 {
namespace {

using namespace codepage_text;

// Each row maps one upper-case name to Windows' page number. PageNumber checks these exact names
// before any prefix rule. PageName checks them first too, so 20127 comes back as "ASCII" and not
// as "ANSI_X3.4-1968".
struct NamedPage {
  std::string_view name;
  UINT page;
};

// The pages whose names carry no number of Windows' own.
constexpr NamedPage kNamedPages[] = {
    {"BIG5", 950},      {"GBK", 936}, {"SHIFT_JIS", 932}, {"ASCII", 20127}, {"ANSI_X3.4-1968", 20127},
    {"UTF-8", CP_UTF8},
};

// Names that end in Windows' number for the page: "WINDOWS-1252",
// "CP437", "ISO-8859-2" (28592).
struct NumberedPages {
  std::string_view prefix;
  UINT offset;
};
// The offset is added to the number that follows the prefix: "ISO-8859-2" gives 2 + 28590 = 28592,
// while "CP437" and "IBM437" both give 437 + 0.
constexpr NumberedPages kNumberedPages[] = {{"WINDOWS-", 0}, {"CP", 0}, {"IBM", 0}, {"ISO-8859-", 28590}};

// The char is widened through unsigned char, because std::toupper on a negative char is undefined;
// the name lookups are case-blind because of this.
std::string Upper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// Windows' number for the page `name`; 0 for none.
UINT PageNumber(const std::string& name) {
  // Folded once, so "utf-8", "Windows-1252" and "cp437" all match the upper-case tables.
  const std::string upper = Upper(name);
  for (const NamedPage& row : kNamedPages)
    if (row.name == upper) return row.page;
  for (const NumberedPages& row : kNumberedPages) {
    if (!upper.starts_with(row.prefix)) continue;
    const char* first = upper.data() + row.prefix.size();
    const char* last = upper.data() + upper.size();
    UINT number = 0;
    // Everything after the prefix must be digits and there must be at least one. "CP437X" and a
    // bare "CP" fail this prefix and fall through to the next one. A name no row takes gives 0.
    auto [end, error] = std::from_chars(first, last, number);
    if (error == std::errc() && end == last && first != last) return number + row.offset;
  }
  return 0;
}

// The name a page's number goes by here, as the settings would write it.
std::string PageName(UINT page) {
  for (const NamedPage& row : kNamedPages)
    if (row.page == page) return std::string(row.name);
  // Pages 1250 to 1258 get "WINDOWS-" and the rest get "CP", so PageNumber reads either back to
  // the same number: 1252 becomes "WINDOWS-1252" and 437 becomes "CP437".
  return (page >= 1250 && page <= 1258 ? "WINDOWS-" : "CP") + std::to_string(page);
}

// `wide` in `page`, or nothing when the page lacks any of it.
bool Encodes(UINT page, std::wstring_view wide, std::string& out) {
  // WC_NO_BEST_FIT_CHARS keeps a missing character from turning into a look-alike, so usedDefault
  // reports it. Empty output also counts as failure, so empty input returns false.
  BOOL usedDefault = FALSE;
  out = BytesFrom(page, wide, WC_NO_BEST_FIT_CHARS, &usedDefault);
  return !out.empty() && !usedDefault;
}

}  // namespace

CodePage::CodePage(Build, std::string name) : name_(std::move(name)) {
  const UINT page = PageNumber(name_);
  CPINFO info{};
  // A name PageNumber cannot read (0), a number Windows rejects, or one it gives no CPINFO for are
  // all refused here, before any table is built.
  if (!page || !::IsValidCodePage(page) || !::GetCPInfo(page, &info))
    throw std::invalid_argument("unknown code page " + QuotedIfBlank(name_));
  const std::string ascii = PrintableAscii();
  std::string out;
  // Printable ASCII must come back byte for byte. A page that maps any of it to other or longer
  // bytes is refused.
  if (!Encodes(page, WideFrom(CP_UTF8, ascii), out) || out != ascii)
    throw std::invalid_argument("code page " + QuotedIfBlank(name_) +
                                " is not 8-bit text: it does not send each printable ASCII "
                                "character as that one byte");
  singleByte_ = info.MaxCharSize == 1;
  // LeadByte holds inclusive ranges as pairs, ended by a zero byte. The pair (0x81, 0xFE), for
  // example, marks 126 lead bytes. The i + 1 bound keeps both reads of a pair inside the array.
  for (size_t i = 0; i + 1 < MAX_LEADBYTES && info.LeadByte[i]; i += 2)
    for (unsigned b = info.LeadByte[i]; b <= info.LeadByte[i + 1]; ++b) lead_[b] = true;
  for (int b = 0x00; b <= 0xFF; ++b) {
    const std::string one(1, static_cast<char>(b));
    // A lead byte is never decoded alone, since it needs a second byte. MB_ERR_INVALID_CHARS makes
    // a byte the page does not define give an empty result, so that byte takes the path below.
    const std::wstring wide = lead_[b] ? std::wstring() : WideFrom(page, one, MB_ERR_INVALID_CHARS);
    if (!wide.empty()) {
      decoded_[b] = BytesFrom(CP_UTF8, wide);
      continue;
    }
    // For a byte with no character of its own, the first nonzero candidate that the page cannot
    // itself encode is kept in standIn_. Encode can then turn that character back into this byte
    // without clashing with a real one.
    for (char32_t candidate : StandInCandidates(static_cast<unsigned char>(b))) {
      if (candidate && !Encodes(page, WideFrom(CP_UTF8, Utf8(candidate)), out)) {
        standIn_[b] = candidate;
        break;
      }
    }
    decoded_[b] = Undecodable(static_cast<unsigned char>(b));
  }
}

LocaleCodePage LocalePage() {
  wchar_t locale[LOCALE_NAME_MAX_LENGTH] = L"";
  const int n = ::GetUserDefaultLocaleName(locale, LOCALE_NAME_MAX_LENGTH);
  // The length n counts the terminating null, hence n - 1. On failure the locale name is empty.
  // The page is always the ANSI code page, named by PageName.
  return {n > 0 ? BytesFrom(CP_UTF8, std::wstring_view(locale, static_cast<size_t>(n - 1))) : "",
          PageName(::GetACP())};
}

CodePage CodePage::FromLocale() { return CodePage(LocalePage().page); }

// A new CodePage is built on every call, and its constructor throws if the ANSI page is refused.
std::string LocaleTextAsUtf8(std::string_view text) { return CodePage::FromLocale().Decode(text); }

std::string CodePage::Encode(std::string_view utf8, std::vector<size_t>* lacking) const {
  const UINT page = PageNumber(name_);
  std::string out;
  // Returned early because Encodes treats empty output as failure.
  if (utf8.empty()) return out;
  // Fast path for the whole text at once. Ill-formed UTF-8 gives an empty wide string, which fails
  // Encodes and so goes to the per-character loop.
  if (Encodes(page, WideFrom(CP_UTF8, utf8, MB_ERR_INVALID_CHARS), out)) return out;
  // Some of it the page lacks, or stands in for a byte: one character at a time.
  out.clear();
  std::string one;
  for (size_t i = 0; i < utf8.size();) {
    // The length comes from the lead byte and is clamped to what remains, so a cut-off sequence at
    // the end is taken as it stands.
    const std::string_view ch = utf8.substr(i, std::min(Utf8Length(utf8[i]), utf8.size() - i));
    const int byte = StoodInFor(ch);
    // Checked before the page's own encoding: a character equal to the byte's standIn_ code point
    // goes back to that raw byte, reversing what decoding produced.
    if (byte >= 0 && standIn_[byte] == CodePoint(ch)) {
      out += static_cast<char>(byte);
    } else if (Encodes(page, WideFrom(CP_UTF8, ch, MB_ERR_INVALID_CHARS), one)) {
      out += one;
    } else {
      out += '?';
      // The offset is in UTF-8 bytes. "a€" on a page without € gives "a?" and records offset 1.
      if (lacking) lacking->push_back(i);
    }
    i += ch.size();
  }
  return out;
}

std::string CodePage::DecodeMultiByte(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  const UINT page = PageNumber(name_);
  const std::wstring whole = WideFrom(page, bytes, MB_ERR_INVALID_CHARS);
  // Any invalid sequence empties the one-pass result, so the text is redone per byte.
  if (!whole.empty()) return BytesFrom(CP_UTF8, whole);
  for (size_t i = 0; i < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // A lead byte is tried with the byte after it. If the pair fails, or it is the last byte, only
    // that byte is taken from decoded_, and the next byte is looked at again on its own.
    const std::wstring pair = lead_[b] && i + 1 < bytes.size()
                                  ? WideFrom(page, bytes.substr(i, 2), MB_ERR_INVALID_CHARS)
                                  : std::wstring();
    out += pair.empty() ? decoded_[b] : BytesFrom(CP_UTF8, pair);
    i += pair.empty() ? 1 : 2;
  }
  return WellFormed(out);
}

}  // namespace kt7150
