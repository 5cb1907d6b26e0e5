#!/bin/sh
# SPDX-License-Identifier: MIT
# The Linux side of the Windows links' tests: COM1 a pseudo-terminal and
# LPT1 a FIFO, each read into a file, behind the prefix's port links.
#   port_capture.sh start PORTS CAPTURES
#   port_capture.sh stop PORTS
# Stopping points the ports back at /dev/null: no link to /dev/pts stays.
set -eu
command=$1 ports=$2

stop() {
  for port in COM1 LPT1; do
    ln -sfn /dev/null "$ports/$port"
    [ -f "$ports/$port.pid" ] && kill -- "-$(cat "$ports/$port.pid")" 2>/dev/null || true
    rm -f "$ports/$port.pid"
  done
  rm -f "$ports/LPT1.fifo"
}

case $command in
start)
  # What a run that was cut short left behind goes first.
  stop
  captures=$3
  mkdir -p "$captures"
  : >"$captures/COM1-received"
  : >"$captures/LPT1-received"
  setsid socat -u PTY,link="$ports/COM1.pty",rawer OPEN:"$captures/COM1-received",wronly,append </dev/null >/dev/null 2>&1 &
  echo $! >"$ports/COM1.pid"
  rm -f "$ports/LPT1.fifo"
  mkfifo "$ports/LPT1.fifo"
  # A reader for every writer that comes, so that each test finds one.
  setsid sh -c 'while :; do cat "$1" >>"$2"; done' capture "$ports/LPT1.fifo" "$captures/LPT1-received" </dev/null \
    >/dev/null 2>&1 &
  echo $! >"$ports/LPT1.pid"
  waited=0
  until [ -L "$ports/COM1.pty" ]; do
    [ $waited -lt 100 ] || { echo "socat made no pseudo-terminal in 10 s" >&2; exit 1; }
    sleep 0.1
    waited=$((waited + 1))
  done
  ln -sfn COM1.pty "$ports/COM1"
  ln -sfn LPT1.fifo "$ports/LPT1"
  ;;
stop) stop ;;
*)
  echo "usage: port_capture.sh start PORTS CAPTURES | stop PORTS" >&2
  exit 2
  ;;
esac
