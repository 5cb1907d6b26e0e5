#include "codepage.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace kt7150 {
namespace {

class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::invalid_argument("unknown code page " + (to == "UTF-8" ? from : to));
  }
  ~Converter() { iconv_close(cd_); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  enum class Stop { Done, Invalid, Incomplete };

  // Converts as much of `in` as it can, appending to `out`; `in` is advanced
  // past what was converted.
  Stop Run(std::string_view& in, std::string& out) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buffer[4096];
    while (!in.empty()) {
      char* src = const_cast<char*>(in.data());
      size_t srcLeft = in.size();
      char* dst = buffer;
      size_t dstLeft = sizeof buffer;
      size_t rc = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      int err = errno;
      out.append(buffer, dst - buffer);
      in.remove_prefix(in.size() - srcLeft);
      if (rc != static_cast<size_t>(-1)) continue;
      if (err == E2BIG) continue;
      return err == EINVAL ? Stop::Incomplete : Stop::Invalid;
    }
    // Flush any shift state.
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    return Stop::Done;
  }

 private:
  iconv_t cd_;
};

std::string Latin1Twin(unsigned char byte) {
  return {static_cast<char>(0xC0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3F))};
}

// U+0080..U+00FF as one Latin-1 byte; -1 otherwise.
int Latin1Value(std::string_view utf8) {
  if (utf8.size() < 2) return -1;
  unsigned char a = utf8[0], b = utf8[1];
  if (a != 0xC2 && a != 0xC3) return -1;
  return ((a & 0x03) << 6) | (b & 0x3F);
}

// The codeset of the LC_CTYPE the environment names; ASCII when that locale
// is not installed, as the C library would fall back to it.
std::string EnvironmentCodeset() {
  locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
  if (!loc) return "ANSI_X3.4-1968";
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  return codeset;
}

bool IsUtf8OrAscii(const std::string& codeset) {
  return codeset == "UTF-8" || codeset == "ANSI_X3.4-1968" || codeset == "ASCII";
}

}  // namespace

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

CodePage::CodePage(std::string name) : name_(std::move(name)) {
  Converter toUnicode("UTF-8", name_);
  Converter fromUnicode(name_, "UTF-8");
  for (int b = 0x80; b <= 0xFF; ++b) {
    std::string one(1, static_cast<char>(b));
    std::string_view in = one;
    std::string out;
    Converter::Stop stop = toUnicode.Run(in, out);
    lead_[b] = stop == Converter::Stop::Incomplete;
    if (stop != Converter::Stop::Invalid) continue;
    std::string twin = Latin1Twin(b);
    std::string_view twinIn = twin;
    std::string encoded;
    passthrough_[b] = fromUnicode.Run(twinIn, encoded) != Converter::Stop::Done;
  }
}

CodePage CodePage::FromEnvironment() {
  const char* setting = std::getenv("KT7150_CODEPAGE");
  if (setting && *setting) return CodePage(setting);
  std::string codeset = EnvironmentCodeset();
  return CodePage(IsUtf8OrAscii(codeset) ? "WINDOWS-1252" : codeset);
}

std::string CodePage::Encode(std::string_view utf8) const {
  Converter conv(name_, "UTF-8");
  std::string out;
  out.reserve(utf8.size());
  while (conv.Run(utf8, out) != Converter::Stop::Done) {
    std::string_view ch = utf8.substr(0, Utf8Length(utf8.front()));
    int latin1 = Latin1Value(ch);
    out += latin1 >= 0 && passthrough_[latin1] ? static_cast<char>(latin1) : '?';
    utf8.remove_prefix(ch.size());
  }
  return out;
}

std::string CodePage::Decode(std::string_view bytes) const {
  Converter conv("UTF-8", name_);
  std::string out;
  out.reserve(bytes.size());
  while (conv.Run(bytes, out) != Converter::Stop::Done) {
    unsigned char b = bytes.front();
    out += passthrough_[b] ? Latin1Twin(b) : std::string("\xEF\xBF\xBD");
    bytes.remove_prefix(1);
  }
  return out;
}

}  // namespace kt7150
