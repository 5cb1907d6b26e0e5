#!/bin/sh
# SPDX-License-Identifier: MIT
# From outside the programs, through CUPS: a private cupsd on a loopback port
# with a raw queue whose device is the virtual printer listening on TCP; the
# real pitchdemo and KT7150 under Xvfb print through cups:Receipts@127.0.0.1:PORT
# on LPT1 and on COM1, and each receipt the printer decodes is the one the
# same press gives on a pseudo-terminal. A queue that does not exist and a
# server that is down each give KT7150's failure box.
#
#   cups_end_to_end.sh BUILD_DIR SOURCE_DIR OUTPUT_DIR
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) output=$3
. "$source/tools/lib.sh"
PATH="$PATH:/usr/sbin"
need Xvfb xdotool xwd xwdtopnm pnmtopng cupsd lpadmin lpstat
mkdir -p "$output"
make_work others
start_xvfb "$work"
start_printer "$build/virtual_printer/virtual-printer" "$work" --out "$work/receipts" --listen 127.0.0.1:0
listening() { grep -q '^# listening on tcp://' "$printer_log"; }
await "$printer_pid" 50 "the virtual printer did not listen" listening
printer_at=$(sed -n 's|^# listening on tcp://||p' "$printer_log")
export KT7150_CODEPAGE=WINDOWS-1252

# A loopback port that no socket uses now.
free_port() {
  used=$(awk 'NR > 1 { split($2, a, ":"); print a[2] }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
  port=$(($(od -An -N2 -tu2 /dev/urandom) % 20000 + 30000))
  while echo "$used" | grep -qix "$(printf '%04X' "$port")"; do port=$((port + 1)); done
  echo "$port"
}

cups_port=$(free_port)
# The server's backends run as the user lp, who must get through to its spool.
chmod 711 "$work"
closed=$(closed_to_others "$work")
[ "$(id -u)" -ne 0 ] || [ -z "$closed" ] || skip "the server's backends, run as lp, cannot get to its spool: $closed"
"$source/tests/support/private-cupsd" "$work/cups" "$cups_port" >"$work/cupsd.out" 2>&1 &
cups_pid=$!
started "$cups_pid"
answers() { lpstat -h "127.0.0.1:$cups_port" -r 2>/dev/null | grep -q 'is running'; }
await "$cups_pid" 100 "cupsd did not start, see $work/cups/log" answers
# lpadmin warns that raw queues are deprecated; they still work.
lpadmin -h "127.0.0.1:$cups_port" -p Receipts -E -v "socket://$printer_at" -m raw 2>"$work/lpadmin.err" ||
  fail "lpadmin: $(cat "$work/lpadmin.err")"
queue="cups:Receipts@127.0.0.1:$cups_port"
ptys=$(grep '^export KT7150_' "$printer_log")

# press X Y FROM: clicks at a point of the window and waits for one receipt
# from FROM (a port name, or "127.0.0.1:" for one through the queue); its
# text file is $receipt.
press() {
  press_for_receipt "$1" "$2"
  case "$line" in "$3"*) ;; *) fail "$program: expected a receipt from $3, got: $line" ;; esac
  case "$line" in *"("*) fail "$program: $line" ;; esac
  receipt=${line##* }
  receipt=${receipt%.png}.txt
  bytes=$(echo "$line" | awk '{ print $4 }')
}

# same REFERENCE_TXT REFERENCE_BYTES: the last receipt is the reference one,
# but for the date and time, which moved on.
same() {
  [ "$bytes" = "$2" ] || fail "$program: $bytes bytes through the queue, $2 on the port"
  grep -v '^D̲A̲T̲E̲' "$receipt" >"$work/got"
  grep -v '^D̲A̲T̲E̲' "$1" >"$work/want"
  cmp -s "$work/got" "$work/want" || fail "$program: $receipt differs from $1"
}

# run PROGRAM DIR [SETTING...]: starts PROGRAM in DIR with the ports on the
# terminals but for these settings.
run() {
  program=$1 dir=$2
  shift 2
  eval "$ptys"
  for setting in "$@"; do export "$setting"; done
  start_window "$build/$program/$program" "$dir"
  sleep 0.5
}

box_closed() { ! xdotool search --onlyvisible --name '^Error$' >/dev/null 2>&1; }

# error_box NAME: waits for KT7150's failure box, keeps a picture, closes it.
error_box() {
  box=$(timeout 15 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1)
  [ -n "$box" ] || fail "KT7150: no failure box for $1"
  xwd -silent -id "$box" | xwdtopnm 2>/dev/null | pnmtopng >"$output/$1.png"
  # The box is modal and has the focus.
  xdotool windowfocus --sync "$box" 2>/dev/null || true
  xdotool key Return
  await "$printer_pid" 50 "KT7150: the box for $1 did not close" box_closed
  echo "KT7150: failure box for $1"
}

mkdir -p "$work/pitchdemo"
cp "$source/pitchdemo/Form1.frx" "$work/pitchdemo/"

# The references, on the pseudo-terminals.
run pitchdemo "$work/pitchdemo"
choose 70 26 LPT1
press 504 28 LPT1
ref_lpt=$receipt ref_lpt_bytes=$bytes
stop_window
run KT7150 "$work"
choose 150 68 LPT1
press 252 72 LPT1
ref_kt_lpt=$receipt ref_kt_lpt_bytes=$bytes
choose 150 68 COM2
press 364 72 COM2
ref_kt_com=$receipt ref_kt_com_bytes=$bytes
stop_window

# pitchdemo: LPT1 and COM1 through the queue, COM2 still on its terminal.
run pitchdemo "$work/pitchdemo" "KT7150_LPT1=$queue" "KT7150_COM1=$queue"
choose 70 26 LPT1
press 504 28 127.0.0.1:
same "$ref_lpt" "$ref_lpt_bytes"
choose 70 26 COM2
press 376 28 COM2
ref_com=$receipt ref_com_bytes=$bytes
choose 70 26 COM1
press 376 28 127.0.0.1:
same "$ref_com" "$ref_com_bytes"
stop_window

# KT7150: the same, then COM2 on a queue the server does not have.
run KT7150 "$work" "KT7150_LPT1=$queue" "KT7150_COM1=$queue" \
  "KT7150_COM2=cups:NoSuchQueue@127.0.0.1:$cups_port"
choose 150 68 LPT1
press 252 72 127.0.0.1:
same "$ref_kt_lpt" "$ref_kt_lpt_bytes"
choose 150 68 COM1
press 364 72 127.0.0.1:
same "$ref_kt_com" "$ref_kt_com_bytes"
choose 150 68 COM2
xdotool mousemove --window "$window" 252 72 click 1
error_box missing-queue
stop_window

# A server that is down fails the job at once, well within the limit.
down=$(free_port)
run KT7150 "$work" "KT7150_COM1=cups:Receipts@127.0.0.1:$down"
choose 150 68 COM1
xdotool mousemove --window "$window" 252 72 click 1
error_box server-down
stop_window

[ "$(lpstat -h "127.0.0.1:$cups_port" -W completed -o Receipts | wc -l)" -eq 4 ] ||
  fail "the queue did not complete four jobs"
echo "PASS: $(receipts_reported) receipts, 4 through CUPS; failure boxes in $output"
