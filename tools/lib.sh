# SPDX-License-Identifier: MIT
# Steps the scripts share: a display of their own, the virtual printer, a
# program's window, and waits that end. Sourced after `set -eu`, before
# anything starts, so that what is started is stopped however the script
# ends. A wait that runs out names what did not come.

lib_started=""
lib_at_exit=":"
# A scratch folder (see make_work): removed at exit, kept after a failure.
work=""

fail() {
  echo "${0##*/}: $*" >&2
  exit 1
}

# What a test says and returns when it cannot run here (CTest's
# SKIP_RETURN_CODE).
skip() {
  echo "SKIP: $*"
  exit 77
}

# Stops what was started, then runs the script's own steps.
lib_exit() {
  status=$?
  set +e
  for pid in $lib_started; do kill "$pid" 2>/dev/null; done
  for pid in $lib_started; do wait "$pid" 2>/dev/null; done
  eval "$lib_at_exit"
  if [ -n "$work" ]; then
    case $status in
      0|77) rm -rf "$work" ;;
      *) echo "kept $work" >&2 ;;
    esac
  fi
  exit "$status"
}
trap lib_exit EXIT
# Without these a signal would end the shell before the exit trap runs.
trap 'exit 130' INT
trap 'exit 143' TERM

# at_exit COMMAND: runs COMMAND at exit, once what was started has stopped.
at_exit() { lib_at_exit="$lib_at_exit; $1"; }

# started PID: PID is stopped at exit.
started() { lib_started="$lib_started $1"; }

# need TOOL...: ends the script as skipped unless every TOOL is there.
need() {
  for lib_tool in "$@"; do
    command -v "$lib_tool" >/dev/null || skip "$lib_tool is not installed (tools/install-deps --tests installs it)"
  done
}

# closed_to_others DIR: says which folder on the way to DIR lets no other
# user through; says nothing when they can get in.
closed_to_others() {
  lib_at=$(cd "$1" && pwd -P)
  while :; do
    case $(stat -c %A "$lib_at") in
      *x | *t) ;;
      *) echo "$lib_at lets no other user through" && return ;;
    esac
    [ "$lib_at" = / ] && return
    lib_at=$(dirname "$lib_at")
  done
}

# make_work [others]: with others, one that other users can get into (a
# server's backends running as lp): in the system's shared temporary
# folder when TMPDIR is private, as libpam-tmpdir makes it.
make_work() {
  lib_base=${TMPDIR:-/tmp}
  [ "${1:-}" = others ] && [ -n "$(closed_to_others "$lib_base")" ] && lib_base=/tmp
  work=$(mktemp -d "$lib_base/kt7150-XXXXXX")
}

# await PID TENTHS WHAT TEST...: runs TEST every tenth of a second until it
# holds; fails with WHAT once PID has ended or TENTHS tries have failed.
await() {
  await_pid=$1 await_tries=$2 await_what=$3
  shift 3
  until "$@"; do
    await_tries=$((await_tries - 1))
    if [ "$await_tries" -lt 0 ] || ! kill -0 "$await_pid" 2>/dev/null; then fail "$await_what"; fi
    sleep 0.1
  done
}

# start_xvfb DIR: starts a display of its own and exports DISPLAY; its
# messages go to DIR/xvfb.log. -noreset: otherwise the server resets as its
# last client leaves, and a window started at that moment cannot connect.
start_xvfb() {
  xvfb_log=$1/xvfb.log
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" 2>"$xvfb_log" &
  xvfb_pid=$!
  started "$xvfb_pid"
  await "$xvfb_pid" 50 "Xvfb did not start, see $xvfb_log" test -s "$1/display"
  DISPLAY=":$(cat "$1/display")"
  export DISPLAY
}

lib_ports_named() { [ "$(grep -c '^export KT7150_' "$printer_log")" = 3 ]; }

# start_printer PROGRAM DIR [OPTION...]: starts the virtual printer and
# exports the settings that point the three ports at it. Its report goes to
# DIR/virtual-printer.log ($printer_log), its messages to
# DIR/virtual-printer.err. The ports' names go to DIR/run, so that a test's
# printer never takes the user's; tools/run sets printer_names=user for
# those in the user's runtime folder.
start_printer() {
  printer_log=$2/virtual-printer.log
  printer_program=$1
  printer_runtime=${XDG_RUNTIME_DIR:-}
  if [ "${printer_names:-}" != user ]; then
    printer_runtime=$2/run
    mkdir -p -m 700 "$printer_runtime"
  fi
  shift 2
  : >"$printer_log"
  XDG_RUNTIME_DIR=$printer_runtime "$printer_program" "$@" >"$printer_log" 2>"${printer_log%.log}.err" &
  printer_pid=$!
  started "$printer_pid"
  await "$printer_pid" 100 "the virtual printer did not start, see ${printer_log%.log}.err" lib_ports_named
  eval "$(grep '^export KT7150_' "$printer_log")"
}

# receipts_reported: how many receipts the virtual printer has reported.
receipts_reported() { grep -c 'receipt-[0-9]*\.png' "$printer_log" || true; }
lib_reported_more_than() { [ "$(receipts_reported)" -gt "$1" ]; }

# press_for_receipt X Y: clicks at X,Y of the window's client area and waits
# until the virtual printer reports one more receipt; its line is $line.
press_for_receipt() {
  lib_before=$(receipts_reported)
  xdotool mousemove --window "$window" "$1" "$2" click 1
  await "$printer_pid" 150 "${program:-the window}: press at $1,$2 gave no receipt" \
    lib_reported_more_than "$lib_before"
  line=$(grep 'receipt-[0-9]*\.png' "$printer_log" | tail -n 1)
  echo "${program:-the window}: $line"
}

# start_window PROGRAM DIR: starts PROGRAM in DIR and waits for its window
# ($window, process $window_pid); its messages go to $work/PROGRAM.err.
start_window() {
  window_err=$work/${1##*/}.err
  (cd "$2" && exec "$1") 2>>"$window_err" &
  window_pid=$!
  started "$window_pid"
  window=$(timeout 20 xdotool search --sync --onlyvisible --name '^KT7150 Print Demo Program$' | head -n 1)
  [ -n "$window" ] || fail "${1##*/}: no window, see $window_err"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
}

ended() { ! kill -0 "$1" 2>/dev/null; }

stop_window() {
  kill "$window_pid"
  wait "$window_pid" 2>/dev/null || true
}

# choose_port X Y NAME: types NAME into the port box at X,Y.
choose_port() {
  xdotool mousemove --window "$window" "$1" "$2" click --repeat 3 1
  xdotool key --window "$window" ctrl+a
  xdotool type --window "$window" "$3"
}

# choose X Y NAME: choose_port, then a moment for the window to take it.
choose() {
  choose_port "$@"
  sleep 0.2
}
