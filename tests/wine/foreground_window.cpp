// SPDX-License-Identifier: MIT
// foreground_window DESKTOP TITLE SECONDS: waits until the foreground window
// of Wine's virtual desktop DESKTOP is a window titled TITLE, so that a key
// sent from outside reaches it, not the window it covers or the one before
// it: a program's window or a message box. A window is shown before it is
// activated; on a busy machine the gap is long.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// FindWindowExW reads the titles the system keeps: no program is asked,
// busy or not.
bool TitledWindowIsForeground(const std::wstring& title) {
  const HWND foreground = GetForegroundWindow();
  if (foreground == nullptr) return false;
  for (HWND window = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); window != nullptr;
       window = FindWindowExW(nullptr, window, nullptr, title.c_str()))
    if (window == foreground) return true;
  return false;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: foreground_window DESKTOP TITLE SECONDS\n", stderr);
    return 2;
  }
  // The windows under test are on the virtual desktop's own Win32 desktop.
  const HDESK desktop = OpenDesktopW(argv[1], 0, FALSE, GENERIC_ALL);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    std::fprintf(stderr, "foreground_window: desktop %ls: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const ULONGLONG deadline = GetTickCount64() + 1000ULL * _wtoi(argv[3]);
  while (!TitledWindowIsForeground(argv[2])) {
    if (GetTickCount64() >= deadline) {
      std::fprintf(stderr, "foreground_window: no window titled %ls in the foreground after %ls s\n", argv[2],
                   argv[3]);
      CloseDesktop(desktop);
      return 1;
    }
    Sleep(100);
  }
  CloseDesktop(desktop);
  return 0;
}
