#!/bin/sh
# SPDX-License-Identifier: MIT
# The Wine prefix that the Windows tree's tests run in, and its wineserver:
#   prefix.sh up PREFIX PORTS  makes the prefix when new, maps COM1, COM2 and
#                              LPT1 to PORTS/COM1 ... and keeps a wineserver
#                              running for the run
#   prefix.sh down PREFIX      stops that wineserver
# A test points PORTS/COM1 at the pseudo-terminal or FIFO it reads, and
# removes the link when done. Wine maps this machine's own serial devices
# (its console among them) to further COM ports by itself: a test opens
# only the ports mapped here.
set -eu
command=$1 prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
unset DISPLAY
# Every program then starts in a fraction of a second instead of seconds.
# Its output goes nowhere, so that it holds no test's pipe.
start() {
  setsid wineserver -f -p </dev/null >/dev/null 2>&1 &
  wine cmd /c exit </dev/null >/dev/null 2>&1
}
# Ends the server of this prefix and every program of it.
stop() {
  wineserver -k 2>/dev/null || return 0
  wineserver -w
}

case $command in
up)
  mkdir -p "$prefix"
  stop
  start
  ports=$1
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
down) stop ;;
*)
  echo "usage: prefix.sh up PREFIX PORTS | down PREFIX" >&2
  exit 2
  ;;
esac
