// SPDX-License-Identifier: MIT
// hold_desktop: makes the prefix's desktop and keeps it for the run. Wine
// closes a desktop a second after the last program on it ends, and the next
// program to need it starts the desktop's process anew, which keeps that
// program's standard error open as long as it lasts: a window test then
// held its CTest slot until no Wine program was left, minutes on a busy
// run. prefix.sh starts it with its output nowhere but the word that the
// desktop is there; its wineserver -k ends it.
#include <windows.h>

#include <cstdio>

int main() {
  // The desktop's window is made, by its process, before this returns.
  if (GetDesktopWindow() == nullptr) return 1;
  std::puts("desktop held");
  std::fflush(stdout);
  Sleep(INFINITE);
}
