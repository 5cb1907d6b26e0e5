// SPDX-License-Identifier: MIT
// The body file opened and read through Win32.
#include <windows.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <type_traits>

#include "pitchdemo/body_file.h"

namespace pitchdemo {

std::string LoadBodyFile(const std::string& path, const kt7150::CodePage& codePage) {
  const std::runtime_error cannotOpen("Cannot open file " + path);
  // A folder does not open without FILE_FLAG_BACKUP_SEMANTICS.
  HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (opened == INVALID_HANDLE_VALUE) throw cannotOpen;
  const std::unique_ptr<std::remove_pointer_t<HANDLE>, decltype(&CloseHandle)> file(opened, &CloseHandle);
  // Only a file on disk: a pipe, a console or a port would have to be
  // waited for, and would hold the window back before it is shown.
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size)) throw cannotOpen;
  std::optional<std::string> bytes = ReadBodyBytes(
      [&](char* buffer, std::size_t count) -> ssize_t {
        DWORD got = 0;
        const auto most = static_cast<DWORD>(std::min<std::size_t>(count, 1 << 30));
        if (!ReadFile(file.get(), buffer, most, &got, nullptr)) return -1;
        return static_cast<ssize_t>(got);
      },
      static_cast<std::size_t>(size.QuadPart));
  if (!bytes) throw cannotOpen;
  return BodyText(*bytes, codePage);
}

}  // namespace pitchdemo
