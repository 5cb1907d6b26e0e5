// SPDX-License-Identifier: MIT
// The code page through iconv.
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <vector>

#include "core/codepage.h"
#include "core/codepage_text.h"
#include "core/environment_locale.h"
#include "core/quoted_if_blank.h"

namespace kt7150 {
namespace {

using namespace codepage_text;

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

// The codeset of the LC_CTYPE the environment names; ASCII when that locale
// is not installed, as the C library would fall back to it.
std::string EnvironmentCodeset() {
  locale_t loc = EnvironmentLocale(LC_CTYPE_MASK);
  return loc ? nl_langinfo_l(CODESET, loc) : "ANSI_X3.4-1968";
}

bool IsUtf8OrAscii(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
}

}  // namespace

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

std::string CodePage::DecodeMultiByte(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  Converter conv("UTF-8", name_);
  while (conv.Run(bytes, out) != Converter::Stop::Done) {
    out += Undecodable(static_cast<unsigned char>(bytes.front()));
    bytes.remove_prefix(1);
  }
  return WellFormed(out);
}

}  // namespace kt7150
