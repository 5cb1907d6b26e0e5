// SPDX-License-Identifier: MIT
// A pty that reads and drops everything; prints its slave path, then runs
// until killed.
#include <unistd.h>

#include <cstdio>

#include "tests/support/pseudo_terminal.h"

int main() {
  kt7150::test::Pty sink;
  sink.StartDiscarding();
  std::printf("%s\n", sink.Path().c_str());
  std::fflush(stdout);
  for (;;) ::pause();
}
