// SPDX-License-Identifier: MIT
#include "core/win32_error.h"

#include <winsock2.h>

#include <string>

#include "core/win32_text.h"

namespace kt7150 {
namespace {

// Pairs a Windows or Winsock code with the portable condition it stands for.
struct Condition {
  DWORD code;
  std::errc condition;
};

// With this table, a comparison such as ec == std::errc::connection_reset holds for Win32 codes.
// It is searched in order, and the first match wins. Several codes share one condition, for
// example three pipe errors and WSAESHUTDOWN all map to broken_pipe.
constexpr Condition kConditions[] = {
    {ERROR_FILE_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_PATH_NOT_FOUND, std::errc::no_such_file_or_directory},
    {ERROR_BAD_UNIT, std::errc::no_such_device},
    {ERROR_ACCESS_DENIED, std::errc::permission_denied},
    {ERROR_SHARING_VIOLATION, std::errc::device_or_resource_busy},
    {ERROR_BUSY, std::errc::device_or_resource_busy},
    {ERROR_WRITE_PROTECT, std::errc::read_only_file_system},
    {ERROR_DIRECTORY, std::errc::not_a_directory},
    {ERROR_INVALID_FUNCTION, std::errc::inappropriate_io_control_operation},
    {ERROR_NOT_SUPPORTED, std::errc::inappropriate_io_control_operation},
    {ERROR_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_HANDLE_DISK_FULL, std::errc::no_space_on_device},
    {ERROR_BROKEN_PIPE, std::errc::broken_pipe},
    {ERROR_NO_DATA, std::errc::broken_pipe},
    {ERROR_PIPE_NOT_CONNECTED, std::errc::broken_pipe},
    {ERROR_TIMEOUT, std::errc::timed_out},
    {WAIT_TIMEOUT, std::errc::timed_out},
    {WSAECONNREFUSED, std::errc::connection_refused},
    {WSAECONNRESET, std::errc::connection_reset},
    {WSAECONNABORTED, std::errc::connection_aborted},
    {WSAENOTCONN, std::errc::not_connected},
    {WSAESHUTDOWN, std::errc::broken_pipe},
    {WSAETIMEDOUT, std::errc::timed_out},
    {WSAEHOSTUNREACH, std::errc::host_unreachable},
    {WSAENETUNREACH, std::errc::network_unreachable},
    {WSAEWOULDBLOCK, std::errc::operation_would_block},
};

class Win32Errors final : public std::error_category {
 public:
  const char* name() const noexcept override { return "win32"; }

  std::string message(int code) const override {
    // In the user's language, as UTF-8 like every other text.
    wchar_t* text = nullptr;
    // Language 0 lets the system pick its usual language order. The system allocates the buffer,
    // which is freed with LocalFree below.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    // If no message is found, the length is 0 and the text becomes "unknown error".
    std::string words = length ? BytesFrom(CP_UTF8, std::wstring_view(text, length)) : "unknown error";
    ::LocalFree(text);
    // The system's messages end in a full stop and a line break.
    while (!words.empty() &&
           (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
      words.pop_back();
    // Once trailing full stops, spaces and line breaks are stripped, a message comes out as
    // "<text> (error 5)" for code 5.
    return words + " (error " + std::to_string(code) + ")";
  }

  std::error_condition default_error_condition(int code) const noexcept override {
    for (const Condition& c : kConditions)
      if (c.code == static_cast<DWORD>(code)) return std::make_error_condition(c.condition);
    // A code not in the table keeps this category as its condition, so it compares equal only to
    // the same Win32 code.
    return {code, *this};
  }
};

}  // namespace

const std::error_category& Win32Category() {
  static const Win32Errors category;
  return category;
}

// For file and handle calls. Socket calls use LastSocketError, and both share one category and so
// one table.
std::error_code LastWin32Error() { return {static_cast<int>(::GetLastError()), Win32Category()}; }

std::error_code LastSocketError() { return {::WSAGetLastError(), Win32Category()}; }

}  // namespace kt7150
