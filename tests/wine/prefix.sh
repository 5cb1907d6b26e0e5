#!/bin/sh
# SPDX-License-Identifier: MIT
# The Wine prefix that the Windows tree's tests run in, and its wineserver:
#   prefix.sh up PREFIX PORTS HOLD_DESKTOP
#       makes the prefix when new, maps COM1, COM2 and LPT1 to PORTS/COM1 ...
#       and keeps a wineserver running for the run, with an Xvfb display for
#       the windows of the run (on_display.sh) and the prefix's desktop on it
#       (HOLD_DESKTOP, the Windows build's tests/wine/hold_desktop.exe)
#   prefix.sh down PREFIX
#       stops that wineserver and display
# A test points PORTS/COM1 at the pseudo-terminal or FIFO it reads, and
# removes the link when done. Wine maps this machine's own serial devices
# (its console among them) to further COM ports by itself: a test opens
# only the ports mapped here.
set -eu
command=$1 prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY
# waited FILE FAILURE: until FILE holds something, 30 s at most, then fails
# with FAILURE.
waited() {
  tries=300
  until [ -s "$1" ]; do
    tries=$((tries - 1))
    [ "$tries" -ge 0 ] || { echo "prefix.sh: $2 in 30 s" >&2; exit 1; }
    sleep 0.1
  done
}

# Every program then starts in a fraction of a second instead of seconds.
# Its output goes nowhere, so that it holds no test's pipe; nor does the
# desktop's process, which hold_desktop starts.
start() {
  setsid wineserver -f -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1
  rm -f "$prefix/desktop.held"
  setsid wine "$hold_desktop" </dev/null >"$prefix/desktop.held" 2>/dev/null &
  waited "$prefix/desktop.held" "$hold_desktop made no desktop"
}
# Ends the server of this prefix and every program of it.
stop() {
  wineserver -k 2>/dev/null || return 0
  wineserver -w
}

# Wine makes the prefix's desktop on the display it meets when it starts,
# and a desktop made without one takes no windows: so the display comes
# first, and lasts the run.
start_display() {
  command -v Xvfb >/dev/null || return 0
  rm -f "$prefix/xvfb.display"
  setsid Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$prefix/xvfb.display" \
    </dev/null >/dev/null 2>&1 &
  echo $! >"$prefix/xvfb.pid"
  # Without it the window tests would only skip, saying there is no display.
  waited "$prefix/xvfb.display" "Xvfb did not start"
  DISPLAY=":$(cat "$prefix/xvfb.display")"
  export DISPLAY
}
stop_display() {
  [ -s "$prefix/xvfb.pid" ] || return 0
  kill "$(cat "$prefix/xvfb.pid")" 2>/dev/null || true
  rm -f "$prefix/xvfb.pid" "$prefix/xvfb.display"
}

case $command in
up)
  usage="usage: prefix.sh up PREFIX PORTS HOLD_DESKTOP"
  ports=${1:?"$usage"} hold_desktop=${2:?"$usage"}
  mkdir -p "$prefix"
  stop
  stop_display
  start_display
  start
  # Wine makes a port only for a path that is there when it starts; one
  # that no test has pointed anywhere goes nowhere.
  mkdir -p "$ports"
  for port in COM1 COM2 LPT1; do
    [ -L "$ports/$port" ] || ln -s /dev/null "$ports/$port"
  done
  mapped=""
  for port in COM1 COM2 LPT1; do
    wine reg query 'HKLM\Software\Wine\Ports' /v $port 2>/dev/null | grep -qF "$ports/$port" && continue
    wine reg add 'HKLM\Software\Wine\Ports' /v $port /d "$ports/$port" /f </dev/null >/dev/null 2>&1
    mapped=yes
  done
  if [ -n "$mapped" ]; then
    # The port devices are made anew from the registry when Wine starts.
    stop
    start
  fi
  ;;
down)
  stop
  stop_display
  ;;
*)
  echo "usage: prefix.sh up PREFIX PORTS HOLD_DESKTOP | down PREFIX" >&2
  exit 2
  ;;
esac
