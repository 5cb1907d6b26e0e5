#!/bin/sh
# SPDX-License-Identifier: MIT
# Every tracked source file, script and CMake file names its licence in its
# first line, or in its second after a #! line.
#
#   spdx.sh SOURCE_DIR
set -eu
cd "$1"
git rev-parse --show-toplevel >/dev/null 2>&1 || { echo "SKIP: not a git checkout, no list of tracked files"; exit 77; }
missing=$(git ls-files | while IFS= read -r file; do
  [ -f "$file" ] || continue
  case "${file##*/}" in
    *.cpp|*.h|*.cpp.in|*.rc.in|*.js|*.py|*.sh|*.cmake|CMakeLists.txt) ;;
    *) [ "$(head -c 2 "$file")" = '#!' ] || continue ;;
  esac
  head -n 2 "$file" | sed '/^#!/d' | head -n 1 | grep -q 'SPDX-License-Identifier: MIT$' || echo "$file"
done)
[ -z "$missing" ] || { echo "FAIL: no SPDX-License-Identifier: MIT line at the top of:" >&2; echo "$missing" >&2; exit 1; }
echo "PASS: every source, script and CMake file names its licence"
