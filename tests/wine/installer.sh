#!/bin/sh
# SPDX-License-Identifier: MIT
# The installer under Wine: installed silently (/S), pitchdemo started from
# its Start-menu entry prints a receipt of the body beside it, the
# uninstaller (/S) takes away all it put there.
#
#   installer.sh INSTALLER LINUX_BUILD SOURCE_DIR FOREGROUND_WINDOW
set -eu
source=$(cd "$3" && pwd) foreground_window=$4
. "$source/tools/lib.sh"
[ -n "$2" ] || skip "no Linux build named, whose virtual printer the programs print to (KT7150_LINUX_BUILD)"
installer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1") linux=$(cd "$2" && pwd)
need Xvfb xdotool wine
[ -x "$linux/virtual_printer/virtual-printer" ] || skip "no virtual printer in $linux"
make_work
start_xvfb "$work"
start_printer "$linux/virtual_printer/virtual-printer" "$work" --out "$work/receipts"
windows=$(dirname "$installer")
. "$source/tests/wine/ports.sh"
link_port LPT1 "$KT7150_LPT1"
unset KT7150_COM1 KT7150_COM2 KT7150_LPT1
export KT7150_CODEPAGE=WINDOWS-1252

folder="$WINEPREFIX/drive_c/Program Files/KT7150"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/KT7150"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\KT7150'
installed() { [ -e "$folder" ] || [ -e "$menu" ] || wine reg query "$uninstall_key" >/dev/null 2>&1; }
! installed || fail "KT7150 is installed in $WINEPREFIX before the test"
# A failed run leaves the prefix as it found it all the same.
at_exit "[ ! -e '$folder/uninstall.exe' ] || wine '$folder/uninstall.exe' /S </dev/null >/dev/null 2>&1"

timeout 120 wine "$installer" /S </dev/null >"$work/install.log" 2>&1 || fail "$installer /S failed, see $work/install.log"
for file in pitchdemo.exe KT7150.exe kt7150-ports.exe kt7150-print.exe Form1.frx uninstall.exe; do
  [ -f "$folder/$file" ] || fail "no $file in $folder"
done
for entry in pitchdemo KT7150 "Uninstall KT7150"; do
  [ -f "$menu/$entry.lnk" ] || fail "no Start-menu entry $entry"
done
wine reg query "$uninstall_key" /v UninstallString >"$work/uninstall-key.txt" 2>&1 || true
grep -q 'uninstall\.exe' "$work/uninstall-key.txt" ||
  fail "no UninstallString under $uninstall_key; reg query says: $(cat "$work/uninstall-key.txt")"
# The command-line programs run from where they were put.
version=$(wine "$folder/kt7150-print.exe" --version </dev/null 2>/dev/null | tr -d '\r')
[ "$version" = "kt7150-print $(sed -n 's/^project(kt7150 VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")" ] ||
  fail "the installed kt7150-print.exe --version says: $version"

# Started from its entry pitchdemo works in its folder: the receipt's body
# is the Form1.frx installed beside it.
(exec wine explorer "/desktop=kt7150-setup,1024x768" start /wait \
  'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\KT7150\pitchdemo.lnk') >"$work/pitchdemo.log" 2>&1 &
window_pid=$!
started "$window_pid"
window=$(timeout 60 xdotool search --sync --onlyvisible --name '^KT7150 Print Demo Program$' | head -n 1)
[ -n "$window" ] || fail "the installed pitchdemo shows no window"
! xdotool search --onlyvisible --name '^pitchdemo$' >/dev/null || fail "the installed pitchdemo found no Form1.frx"
# Clicks and keys reach the window once Wine has activated it, on a busy
# machine long after it shows.
foreground() {
  wine "$foreground_window" kt7150-setup 'KT7150 Print Demo Program' 30 ||
    fail "the installed pitchdemo's window did not come to the foreground"
}
foreground
program=pitchdemo
# Its first button, in Wine's frame of four pixels and a title bar.
press_for_receipt 256 51
receipt=$(echo "$line" | grep -o '[^ ]*receipt-[0-9]*\.png')
tr -d '\r' <"$source/pitchdemo/Form1.frx" | while IFS= read -r body; do
  grep -qxF -- "$body" "${receipt%.png}.txt" || fail "the receipt lacks the body line: $body"
done
xdotool mousemove --window "$window" 300 80 click 1
foreground
xdotool key alt+F4
await "$printer_pid" 100 "the installed pitchdemo did not end when closed" ended "$window_pid"

timeout 60 wine "$folder/uninstall.exe" /S </dev/null >"$work/uninstall.log" 2>&1 ||
  fail "uninstall.exe /S failed, see $work/uninstall.log"
# The uninstaller goes on from a copy of itself, so that it can be removed;
# on a busy machine the copy takes seconds to start.
tries=300
while installed; do
  tries=$((tries - 1))
  [ "$tries" -ge 0 ] || fail "the uninstaller left: $(ls "$folder" "$menu" 2>&1 | tr '\n' ' ')"
  sleep 0.1
done
echo "PASS: installed, printed from the installed pitchdemo, uninstalled"
