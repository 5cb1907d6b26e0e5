// SPDX-License-Identifier: MIT
#include "core/win32_text.h"

namespace kt7150 {

// Sizes the result first: the call with no buffer returns the length in UTF-16 units, and the
// second call fills a string of exactly that length. A failed sizing call gives an empty string,
// as do bytes refused under MB_ERR_INVALID_CHARS.
std::wstring WideFrom(UINT page, std::string_view bytes, DWORD flags) {
  if (bytes.empty()) return {};
  const int size = static_cast<int>(bytes.size());
  const int n = ::MultiByteToWideChar(page, flags, bytes.data(), size, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(page, flags, bytes.data(), size, wide.data(), n);
  return wide;
}

// usedDefault is cleared before anything else, so it reads FALSE for empty input and for a failed
// sizing call. The two-pass sizing is the same as in WideFrom.
std::string BytesFrom(UINT page, std::wstring_view wide, DWORD flags, BOOL* usedDefault) {
  if (usedDefault) *usedDefault = FALSE;
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int n = ::WideCharToMultiByte(page, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(page, flags, wide.data(), size, bytes.data(), n, nullptr, usedDefault);
  return bytes;
}

}  // namespace kt7150
