#!/bin/sh
# SPDX-License-Identifier: MIT
# Every tracked source file, script and CMake file names its licence in its
# first line, or in its second after a #! line.
#
#   spdx.sh SOURCE_DIR
set -eu
cd "$1"
git rev-parse --show-toplevel >/dev/null 2>&1 || { echo "SKIP: not a git checkout, no list of tracked files"; exit 77; }
# One awk for every file: a process per file takes seconds on a busy machine.
missing=$(git ls-files -z | xargs -0 awk '
  BEGIN {
    for (i = 1; i < ARGC; i++) {
      file = ARGV[i]
      first = ""
      read = (getline first < file)
      # Gone from the work tree, or not a file.
      if (read < 0) continue
      script = first ~ /^#!/
      if (script && (getline first < file) <= 0) first = ""
      close(file)
      if (script || file ~ /(\.cpp|\.h|\.cpp\.in|\.rc\.in|\.js|\.py|\.sh|\.cmake|(^|\/)CMakeLists\.txt)$/)
        if (first !~ /SPDX-License-Identifier: MIT$/) print file
    }
  }')
[ -z "$missing" ] || { echo "FAIL: no SPDX-License-Identifier: MIT line at the top of:" >&2; echo "$missing" >&2; exit 1; }
echo "PASS: every source, script and CMake file names its licence"
