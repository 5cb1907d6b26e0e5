// SPDX-License-Identifier: MIT
#pragma once
// Windows' own error numbers (GetLastError, WSAGetLastError) as error codes:
// the message is the system's, with the number; the condition is the
// portable one where there is one, so that the layers above compare them
// as they compare errno's.

#include <system_error>

namespace kt7150 {

const std::error_category& Win32Category();
// Read right after the call that failed.
std::error_code LastWin32Error();
std::error_code LastSocketError();

}  // namespace kt7150
