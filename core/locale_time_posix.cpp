// SPDX-License-Identifier: MIT
// The date and the time in the user's LC_TIME.
#include <langinfo.h>

#include <algorithm>

#include "core/codepage.h"
#include "core/environment_locale.h"
#include "core/locale_time.h"
#include "core/receipt_stream.h"

namespace kt7150 {
namespace {

// The user's LC_TIME, with its LC_CTYPE for the codeset where that exists.
locale_t TimeLocale() {
  if (locale_t loc = EnvironmentLocale(LC_TIME_MASK | LC_CTYPE_MASK)) return loc;
  if (locale_t loc = EnvironmentLocale(LC_TIME_MASK)) return loc;
  static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return c;
}

// Formats with the user's LC_TIME and returns UTF-8 whatever the locale's
// own codeset is.
std::string LocaleTimeText(const char* format, const std::tm& when) {
  locale_t loc = TimeLocale();
  char buffer[256];
  size_t n = strftime_l(buffer, sizeof buffer, format, &when, loc);
  std::string text(buffer, n);
  // Dates are nearly always ASCII, which every codeset spells alike.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (c & 0x80) == 0; });
  if (ascii) return text;
  const std::string codeset = nl_langinfo_l(CODESET, loc);
  return codeset == "UTF-8" ? text : CodePage(codeset).Decode(text);
}

}  // namespace

std::string LocaleDate(const std::tm& when) { return LocaleTimeText("%x", when); }
std::string LocaleTime(const std::tm& when) { return LocaleTimeText("%X", when); }

std::tm SystemClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local;
}

}  // namespace kt7150
