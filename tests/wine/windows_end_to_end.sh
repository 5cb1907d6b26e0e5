#!/bin/sh
# SPDX-License-Identifier: MIT
# The Win32 windows from outside, as end_to_end.sh drives the Qt ones: the
# Linux build's virtual printer on pseudo-terminals that the Wine prefix
# maps to COM1, COM2 and LPT1, pitchdemo.exe and KT7150.exe in Wine's
# virtual desktop on Xvfb, clicked with xdotool. Every pitch on every port;
# each receipt's text whole, the date and time aside; a press during a
# receipt carried out after it; a failure box of each variant.
#
#   windows_end_to_end.sh WINDOWS_BUILD LINUX_BUILD SOURCE_DIR OUTPUT_DIR FOREGROUND_WINDOW
set -eu
source=$(cd "$3" && pwd) output=$4 foreground_window=$5
. "$source/tools/lib.sh"
[ -n "$2" ] || skip "no Linux build named, whose virtual printer the programs print to (KT7150_LINUX_BUILD)"
windows=$(cd "$1" && pwd) linux=$(cd "$2" && pwd)
need Xvfb xdotool xwd xwdtopnm pnmtopng wine
[ -x "$linux/virtual_printer/virtual-printer" ] || skip "no virtual printer in $linux"
mkdir -p "$output"
make_work
start_xvfb "$work"
start_printer "$linux/virtual_printer/virtual-printer" "$work" --out "$work/receipts"
. "$source/tests/wine/ports.sh"
link_port COM1 "$KT7150_COM1"
printer_com2=$KT7150_COM2
link_port COM2 "$printer_com2"
link_port LPT1 "$KT7150_LPT1"
# The programs open COM1, COM2 and LPT1 as Windows names them; the paths
# the printer exported are Linux's.
unset KT7150_COM1 KT7150_COM2 KT7150_LPT1
export KT7150_CODEPAGE=WINDOWS-1252

# The lines every receipt carries, the date line aside: title, body,
# thanks.
expected_text() {
  echo 'T A L V O R I X   K T 7 1 5 0 '
  echo DATE
  tr -d '\r' <"$1"
  echo '- -   T h a n k   Y o u   - - '
}

masked() { sed 's/^D̲A̲T̲E̲ ̲:̲ ̲.*/DATE/' "$1"; }

# RECEIPT REPORT: its lines are the expected ones, and its text and size are
# those of the first receipt of its program through a port of its kind: the
# pitch changes neither.
check_receipt() {
  masked "$1" | grep -v '^$' | cmp -s - "$work/expected.txt" ||
    fail "$program: $1 lacks the receipt's lines: $(masked "$1" | grep -v '^$' | diff - "$work/expected.txt")"
  case "$2" in COM*) kind=serial ;; *) kind=parallel ;; esac
  size=$(echo "$2" | grep -o '  [0-9]* bytes')
  first=$work/$program-$kind
  if [ -e "$first.txt" ]; then
    masked "$1" | cmp -s - "$first.txt" || fail "$program: $1 differs from the first $kind receipt"
    [ "$size" = "$(cat "$first.size")" ] || fail "$program: $2: not the first $kind receipt's$(cat "$first.size")"
  else
    masked "$1" >"$first.txt"
    echo "$size" >"$first.size"
  fi
}

# The window's client area starts this far into Wine's window.
client_x=0 client_y=0
client() { echo $((client_x + $1)) $((client_y + $2)); }

# A key goes to Wine's foreground window, and a window is activated a while
# after it shows, on a busy machine long after: a key waits for the window
# titled TITLE to be the foreground window.
foreground() {
  wine "$foreground_window" kt7150 "$1" 30 || fail "$program: the window titled $1 did not come to the foreground"
}

start() {
  program=$1
  # pitchdemo's body beside it, in its working folder.
  mkdir -p "$work/$program"
  cp "$source/pitchdemo/Form1.frx" "$work/$program/"
  (cd "$work/$program" && exec wine explorer "/desktop=kt7150,1024x768" "$windows/$program/$program.exe") \
    >"$work/$program.log" 2>&1 &
  window_pid=$!
  started "$window_pid"
  window=$(timeout 60 xdotool search --sync --onlyvisible --name '^KT7150 Print Demo Program$' | head -n 1)
  [ -n "$window" ] || fail "$program.exe: no window"
  foreground 'KT7150 Print Demo Program'
}

# Clicks at X,Y of the client area and waits for one receipt on PORT at PITCH.
press() {
  press_for_receipt $(client "$1" "$2")
  case "$line" in "$3  $4 "*) ;; *) fail "$program: expected $3 at $4, got: $line" ;; esac
  case "$line" in *"("*) fail "$program: $line" ;; esac
  receipt=$(echo "$line" | grep -o '[^ ]*receipt-[0-9]*\.png')
  check_receipt "${receipt%.png}.txt" "$line"
}

choose() {
  choose_port $(client "$1" "$2") "$3"
  sleep 0.2
}

# A box titled TITLE, closed with Enter. The key goes the way a person's
# does: sent to the box's window alone, its release could be lost, and the
# key repeat then presses the window's button on and on. Before the box is
# in the foreground Enter would press the window's button.
box() {
  box=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  [ -n "$box" ] || fail "$program: no box titled $1"
  foreground "$1"
  xwd -silent -id "$box" | xwdtopnm 2>/dev/null | pnmtopng >"$output/$program-box.png"
  xdotool key Return
}

caption_is() { [ "$(xdotool getwindowname "$window")" = "$1" ]; }

# Alt+F4, as a person closes the window.
stop_program() {
  xdotool mousemove --window "$window" $(client 300 60) click 1
  foreground 'KT7150 Print Demo Program'
  xdotool key alt+F4
  await "$printer_pid" 100 "$program: did not end when closed" ended "$window_pid"
}

# KT7150 first: its client area is designed, so its frame is measured here.
start KT7150
set -- $(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: \([0-9]*\)x\([0-9]*\)/\1 \2/p')
client_x=$((($1 - 491) / 2)) client_y=$(($2 - 313 - ($1 - 491) / 2))
[ "$client_x" -ge 0 ] && [ "$client_y" -gt 0 ] || fail "KT7150: window $1x$2 holds no 491x313 client area"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$output/KT7150-window.png"
expected_text /dev/stdin >"$work/expected.txt" <<'PRESET'
1. SODA POP           *1   $3.25
2. PAPAYA JUICE       *1   $2.50
3. MILK SHAKE         *1   $1.75
4. COCA COLA          *1   $2.50
6. CREAM SODA         *1   $5.25
7. GUAVA JUICE        *1   $0.50
8. ALMOND SYRUP       *1   $0.50
 
TOTAL  :                  $19.50
CASH   :                  $20.00
CHANGE :                   $0.50
PRESET
for port in LPT1 COM1 COM2; do
  choose 150 68 $port
  press 252 72 $port "15 cpi"
  press 308 72 $port "12 cpi"
  press 364 72 $port "8 cpi"
done
# With no device behind COM2 the job goes on, puts the caption back and
# names the last failure in one box.
unlink_port COM2
xdotool mousemove --window "$window" $(client 252 72) click 1
box Error
await "$printer_pid" 100 "KT7150: caption not restored after the failure" caption_is "KT7150 Print Demo Program"
link_port COM2 "$printer_com2"
# "Exit" ends the program.
xdotool mousemove --window "$window" $(client 444 72) click 1
await "$printer_pid" 100 "KT7150: Exit did not end the program" ended "$window_pid"

# pitchdemo: its outer frame is designed, 660 x 375.
expected_text "$source/pitchdemo/Form1.frx" >"$work/expected.txt"
start pitchdemo
xdotool getwindowgeometry "$window" | grep -q 'Geometry: 660x375$' ||
  fail "pitchdemo: outer frame $(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p'), not 660x375"
xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$output/pitchdemo-window.png"
for port in LPT1 COM1 COM2; do
  choose 70 26 $port
  press 252 28 $port "15 cpi"
  press 376 28 $port "12 cpi"
  press 504 28 $port "8 cpi"
done
# A press during a receipt is carried out after it, in order.
choose 70 26 LPT1
before=$(receipts_reported)
xdotool mousemove --window "$window" $(client 252 28) click 1 mousemove --window "$window" $(client 504 28) click 1
await "$printer_pid" 300 "pitchdemo: two presses gave $(( $(receipts_reported) - before )) receipts" \
  lib_reported_more_than $((before + 1))
grep 'receipt-[0-9]*\.png' "$printer_log" | tail -n 2 | sed 's/  [0-9]* bytes.*//' | tr '\n' ' ' |
  grep -qx 'LPT1  15 cpi LPT1  8 cpi ' || fail "pitchdemo: two presses, not 15 then 8 cpi: $(tail -n 2 "$printer_log")"
# With no device behind COM2: "Error ", the caption put back, nothing more
# sent.
unlink_port COM2
choose 70 26 COM2
before=$(receipts_reported)
xdotool mousemove --window "$window" $(client 252 28) click 1
box pitchdemo
await "$printer_pid" 50 "pitchdemo: caption not restored after the failure" caption_is "KT7150 Print Demo Program"
[ "$(receipts_reported)" -eq "$before" ] || fail "pitchdemo: a receipt after the failure"
stop_program

echo "PASS: $(receipts_reported) receipts; screenshots in $output"
