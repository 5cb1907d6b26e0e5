#!/bin/sh
# SPDX-License-Identifier: MIT
# From outside the programs: a virtual printer on pseudo-terminals, the real
# pitchdemo and KT7150 executables under Xvfb, clicked with xdotool; the
# receipts the printer decoded are checked line by line.
#
#   end_to_end.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) output=$3
. "$source/tools/lib.sh"
need Xvfb xdotool xwd xwdtopnm pnmtopng
mkdir -p "$output"
make_work
start_xvfb "$work"
receipts="$work/receipts"
start_printer "$build/virtual_printer/virtual-printer" "$work" --out "$receipts"
export KT7150_CODEPAGE=WINDOWS-1252

# Clicks at a point of the window's client area and waits for one receipt.
press() {
  before=$(receipts_reported)
  press_for_receipt "$1" "$2"
  sleep 0.3
  [ "$(receipts_reported)" -eq $((before + 1)) ] ||
    fail "$program: press at $1,$2 gave $(( $(receipts_reported) - before )) receipts"
  case "$line" in "$3  $4 "*) ;; *) fail "$program: expected $3 at $4, got: $line" ;; esac
  case "$line" in *"("*) fail "$program: $line" ;; esac
  check_receipt "${line##* }"
}

check_receipt() {
  txt="${1%.png}.txt"
  grep -qx 'T A L V O R I X   K T 7 1 5 0 ' "$txt" || fail "title not wide in $txt"
  grep -q '^D̲A̲T̲E̲ ̲:̲ ̲' "$txt" || fail "date line not underlined in $txt"
  grep -qxF '1. SODA POP           *1   $3.25' "$txt" || fail "body missing in $txt"
  grep -qxF 'CHANGE :                   $0.50' "$txt" || fail "body end missing in $txt"
  grep -qx -- '- -   T h a n k   Y o u   - - ' "$txt" || fail "thank-you line not wide in $txt"
}

screenshot() {
  xwd -silent -id "$window" | xwdtopnm 2>/dev/null | pnmtopng >"$output/$1.png"
}

start() {
  program=$1
  start_window "$build/$program/$program" "$2"
  sleep 0.5
}

# pitchdemo, in a folder with its sample body.
mkdir -p "$work/pitchdemo"
cp "$source/pitchdemo/Form1.frx" "$work/pitchdemo/"
start pitchdemo "$work/pitchdemo"
screenshot pitchdemo-window
choose 70 26 COM1
press 252 28 COM1 "15 cpi"
press 376 28 COM1 "12 cpi"
press 504 28 COM1 "8 cpi"
choose 70 26 COM2
press 376 28 COM2 "12 cpi"
choose 70 26 LPT1
press 504 28 LPT1 "8 cpi"
stop_window

# Started from the desktop menu a program sees no KT7150_ variable: the
# settings file, written by kt7150-ports, names the printer's ports.
ports_tool="$build/ports/kt7150-ports"
saved="$KT7150_COM1 $KT7150_COM2 $KT7150_LPT1"
unset KT7150_COM1 KT7150_COM2 KT7150_LPT1 KT7150_CODEPAGE
XDG_CONFIG_HOME="$work/config"
export XDG_CONFIG_HOME
mkdir -p "$XDG_CONFIG_HOME/kt7150"
echo 'codepage=WINDOWS-1252' >"$XDG_CONFIG_HOME/kt7150/ports.conf"
set -- $saved
"$ports_tool" set COM2 "$2" baud=9600 >/dev/null || fail "kt7150-ports set COM2 failed"
"$ports_tool" set LPT1 "$3" >/dev/null || fail "kt7150-ports set LPT1 failed"
"$ports_tool" show | grep -q "^\[COM2\] device  *$2  *user's file$" || fail "kt7150-ports show: $("$ports_tool" show)"
start pitchdemo "$work/pitchdemo"
choose 70 26 COM2
press 252 28 COM2 "15 cpi"
choose 70 26 LPT1
press 376 28 LPT1 "12 cpi"
stop_window
unset XDG_CONFIG_HOME
export KT7150_COM1="$1" KT7150_COM2="$2" KT7150_LPT1="$3" KT7150_CODEPAGE=WINDOWS-1252

# KT7150, with its preset body.
start KT7150 "$work"
screenshot KT7150-window
choose 150 68 COM2
press 252 72 COM2 "15 cpi"
press 308 72 COM2 "12 cpi"
press 364 72 COM2 "8 cpi"
choose 150 68 COM1
press 364 72 COM1 "8 cpi"
choose 150 68 LPT1
press 252 72 LPT1 "15 cpi"
# "Exit" ends the program.
xdotool mousemove --window "$window" 444 72 click 1
await "$printer_pid" 50 "KT7150: Exit did not end the program" ended "$window_pid"

cp "${line##* }" "$output/receipt.png"

# Bytes with no form feed yet are kept (at the pitch still in force), and
# saved as unfinished when the printer is told to stop; it then ends cleanly.
printf 'PAPER JAM' >"$KT7150_LPT1"
sleep 0.3
kill -TERM "$printer_pid"
wait "$printer_pid" || fail "virtual-printer did not end cleanly on SIGTERM"
# Its ports' names go with it, so a setting kept from this run reaches nothing.
[ ! -e "$KT7150_LPT1" ] && [ ! -L "$KT7150_LPT1" ] || fail "$KT7150_LPT1 stayed after the printer stopped"
tail -n 1 "$printer_log" | grep -q '^LPT1  15 cpi  9 bytes .*(unfinished: no form feed)' ||
  fail "no unfinished receipt: $(tail -n 1 "$printer_log")"
# Its text file, whether the report names the picture or (not drawn) the text.
jam=$(tail -n 1 "$printer_log")
jam=${jam%%  (*}
jam=${jam##* }
grep -qx 'PAPER JAM' "${jam%.*}.txt" || fail "unfinished receipt lost its text"
# Under a window manager pitchdemo's outer frame, not its client area, has
# the designed size and place: 660 x 375 at 96,148.
outer_frame() {
  extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null) || return 1
  case "$extents" in *" = "*) ;; *) return 1 ;; esac
  set -- $(echo "${extents#* = }" | tr -d ,)
  left=$1 right=$2 top=$3 bottom=$4
  set -- $(xwininfo -id "$window" | sed -n 's/^ *\(Absolute upper-left [XY]\|Width\|Height\): *//p')
  echo "$(($1 - left)),$(($2 - top)) $(($3 + left + right))x$(($4 + top + bottom)) (frame $left $right $top $bottom)"
}
frame_is() { frame=$(outer_frame) && case "$frame" in "$1 "*) ;; *) false ;; esac; }
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
if command -v openbox >/dev/null && command -v xprop >/dev/null && command -v xwininfo >/dev/null; then
  # Its own settings folder: the user's openbox settings never reach the test.
  XDG_CONFIG_HOME="$work/openbox" openbox --sm-disable >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  started "$wm_pid"
  await "$wm_pid" 100 "openbox did not start, see $work/openbox.log" wm_running
  start pitchdemo "$work/pitchdemo"
  # The frame comes after the window is shown, and the fit after the frame.
  tries=50
  until frame_is "96,148 660x375"; do
    tries=$((tries - 1))
    [ "$tries" -ge 0 ] || fail "pitchdemo under openbox: outer frame ${frame:-unknown}, not 96,148 660x375"
    sleep 0.1
  done
  echo "pitchdemo under openbox: outer frame $frame"
  case "$frame" in *"(frame 0 0 0 0)") fail "openbox put no frame around pitchdemo" ;; esac
  stop_window
  # A box's frame, not its client area, is centred on the 1280 x 1024 screen;
  # in a folder without its body file pitchdemo shows one at start, titled
  # with the program's name.
  mkdir -p "$work/no-body"
  (cd "$work/no-body" && exec "$build/pitchdemo/pitchdemo") 2>/dev/null &
  window_pid=$!
  started "$window_pid"
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^pitchdemo$' | head -n 1)
  [ -n "$window" ] || fail "pitchdemo without Form1.frx: no box titled pitchdemo"
  # Twice the distance of the frame's centre from the screen's, each way.
  frame_centred() {
    frame=$(outer_frame) || return 1
    set -- $(echo "$frame" | tr ',x' '  ')
    dx=$((2 * $1 + $3 - 1280)) dy=$((2 * $2 + $4 - 1024))
    [ "$dx" -ge -2 ] && [ "$dx" -le 2 ] && [ "$dy" -ge -2 ] && [ "$dy" -le 2 ]
  }
  # The box looks for its frame for ten seconds; a busy sanitizer build may
  # take that long to show it.
  tries=300
  until frame_centred; do
    tries=$((tries - 1))
    [ "$tries" -ge 0 ] || fail "pitchdemo's box under openbox: outer frame ${frame:-unknown}, not centred"
    sleep 0.1
  done
  echo "pitchdemo's box under openbox: outer frame $frame"
  stop_window
  kill "$wm_pid"
  wait "$wm_pid" 2>/dev/null || true
else
  echo "openbox, xprop or xwininfo is not installed: pitchdemo's outer frame under a window manager is not checked"
fi

echo "PASS: $(receipts_reported) receipts; screenshots and a receipt in $output"
