// SPDX-License-Identifier: MIT
// foreground_box DESKTOP TITLE SECONDS: waits until a message box titled
// TITLE is the foreground window of Wine's virtual desktop DESKTOP, so that
// a key sent from outside reaches the box, not the window it covers. A box
// is shown before it is activated; on a busy machine the gap is long.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// A message box's window class.
constexpr const wchar_t* kBoxClass = L"#32770";

bool BoxIsForeground(const std::wstring& title) {
  const HWND box = FindWindowW(kBoxClass, title.c_str());
  return box != nullptr && GetForegroundWindow() == box;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: foreground_box DESKTOP TITLE SECONDS\n", stderr);
    return 2;
  }
  // The windows under test are on the virtual desktop's own Win32 desktop.
  const HDESK desktop = OpenDesktopW(argv[1], 0, FALSE, GENERIC_ALL);
  if (desktop == nullptr || !SetThreadDesktop(desktop)) {
    std::fprintf(stderr, "foreground_box: desktop %ls: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  const ULONGLONG deadline = GetTickCount64() + 1000ULL * _wtoi(argv[3]);
  while (!BoxIsForeground(argv[2])) {
    if (GetTickCount64() >= deadline) {
      std::fprintf(stderr, "foreground_box: no box titled %ls in the foreground after %ls s\n", argv[2],
                   argv[3]);
      CloseDesktop(desktop);
      return 1;
    }
    Sleep(100);
  }
  CloseDesktop(desktop);
  return 0;
}
