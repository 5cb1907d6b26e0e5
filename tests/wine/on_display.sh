#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs COMMAND on the display that prefix.sh up started for the run's
# windows, for a Windows test program that makes windows:
#   on_display.sh COMMAND...
set -eu
display="${WINEPREFIX:?}/xvfb.display"
[ -s "$display" ] || { echo "SKIP: no display for the prefix's windows (Xvfb, tests/wine/prefix.sh up)"; exit 77; }
DISPLAY=":$(cat "$display")"
export DISPLAY
exec "$@"
