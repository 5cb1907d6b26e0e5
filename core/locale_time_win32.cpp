// SPDX-License-Identifier: MIT
// The date and the time as the user's regional settings write them.
#include <windows.h>

#include "core/locale_time.h"
#include "core/receipt_stream.h"
#include "core/win32_text.h"

namespace kt7150 {
namespace {

SYSTEMTIME AsSystemTime(const std::tm& t) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.tm_year + 1900);
  st.wMonth = static_cast<WORD>(t.tm_mon + 1);
  st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st.wDay = static_cast<WORD>(t.tm_mday);
  st.wHour = static_cast<WORD>(t.tm_hour);
  st.wMinute = static_cast<WORD>(t.tm_min);
  st.wSecond = static_cast<WORD>(t.tm_sec);
  return st;
}

// What a GetDateFormatEx-like call wrote, less its terminating zero.
std::string Written(const wchar_t* buffer, int n) {
  return n > 0 ? BytesFrom(CP_UTF8, std::wstring_view(buffer, static_cast<size_t>(n - 1))) : std::string();
}

}  // namespace

std::string LocaleDate(const std::tm& when) {
  const SYSTEMTIME st = AsSystemTime(when);
  wchar_t buffer[128];
  return Written(buffer, ::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer,
                                           128, nullptr));
}

std::string LocaleTime(const std::tm& when) {
  const SYSTEMTIME st = AsSystemTime(when);
  wchar_t buffer[128];
  // No flags: the long time, with seconds.
  return Written(buffer, ::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &st, nullptr, buffer, 128));
}

std::tm SystemClock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_s(&local, &now);
  return local;
}

}  // namespace kt7150
