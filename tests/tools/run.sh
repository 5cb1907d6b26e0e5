#!/bin/sh
# SPDX-License-Identifier: MIT
# tools/run as a newcomer meets it, in a copy of the scripts whose cmake,
# install-deps and program only say what they were asked: without a display
# it stops before installing or building anything; with one, it builds the
# program with the tools the README names, then starts it.
#
#   run.sh SOURCE_DIR SCRATCH_DIR
set -eu
source=$1
scratch=$2
rm -rf "$scratch"
mkdir -p "$scratch/top/tools" "$scratch/bin"
cp "$source/tools/run" "$source/tools/lib.sh" "$scratch/top/tools/"
calls="$scratch/calls"
: >"$calls"
printf '#!/bin/sh\necho "install-deps $*" >>"%s"\n' "$calls" >"$scratch/top/tools/install-deps"
printf '#!/bin/sh\necho "cmake $*" >>"%s"\n' "$calls" >"$scratch/bin/cmake"
mkdir -p "$scratch/top/build/pitchdemo" "$scratch/top/pitchdemo"
printf '#!/bin/sh\necho "pitchdemo in $(pwd)" >>"%s"\n' "$calls" >"$scratch/top/build/pitchdemo/pitchdemo"
chmod +x "$scratch/top/tools/install-deps" "$scratch/bin/cmake" "$scratch/top/build/pitchdemo/pitchdemo"

fail() {
  echo "FAIL: $*" >&2
  echo "asked:" >&2
  cat "$calls" >&2
  exit 1
}

# No display: one line with the way out, exit 1, nothing asked of anyone.
status=0
said=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM PATH="$scratch/bin:$PATH" \
  "$scratch/top/tools/run" pitchdemo 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "without a display tools/run exits $status, not 1: $said"
[ "$said" = "No display here: run it under xvfb-run (xvfb-run tools/run pitchdemo), or set QT_QPA_PLATFORM=offscreen." ] ||
  fail "without a display tools/run says: $said"
[ ! -s "$calls" ] || fail "without a display tools/run went on"

# A display (offscreen) and a port of one's own, so no virtual printer.
KT7150_COM1=/dev/null QT_QPA_PLATFORM=offscreen PATH="$scratch/bin:$PATH" "$scratch/top/tools/run" pitchdemo ||
  fail "tools/run pitchdemo failed"
grep -qx "cmake --build $scratch/top/build -j[0-9]* --target pitchdemo virtual-printer kt7150-ports" "$calls" ||
  fail "tools/run does not build pitchdemo with virtual-printer and kt7150-ports"
grep -qx "pitchdemo in $scratch/top/pitchdemo" "$calls" || fail "pitchdemo was not started in its folder"
echo "PASS: tools/run checks the display first and builds the tools with the program"
