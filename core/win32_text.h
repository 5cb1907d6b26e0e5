// SPDX-License-Identifier: MIT
#pragma once
// Text between a Windows code page and the system's UTF-16.

#include <windows.h>

#include <string>
#include <string_view>

namespace kt7150 {

// `bytes` read in `page`; empty when `flags` (MB_ERR_INVALID_CHARS) refuse them.
std::wstring WideFrom(UINT page, std::string_view bytes, DWORD flags = 0);
// `wide` written in `page`; `usedDefault`, when given, is set where a
// character the page lacks became its default character.
std::string BytesFrom(UINT page, std::wstring_view wide, DWORD flags = 0, BOOL* usedDefault = nullptr);

}  // namespace kt7150
