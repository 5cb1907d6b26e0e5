#!/bin/sh
# SPDX-License-Identifier: MIT
# kt7150-ports.exe under Wine, with a settings folder of its own:
#   ports_tool.sh PORTS_EXE CAPTURES
# set and show agree, a refused value (a code page too) leaves the file as
# it was, list names the ports the test prefix maps, test's receipt arrives
# whole at the pseudo-terminal behind COM1 (port_capture.sh, whose CAPTURES
# folder holds what arrived), and status exits with the worst answer.
set -eu
exe=$1 captures=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  printf 'FAIL: %s\n' "$*" >&2
  exit 1
}
. "$(dirname "$0")/windows_command.sh"
ports() { windows_command "$scratch" "$exe" "$@" </dev/null; }
file=$scratch/kt7150/ports.conf

ports 'set COM2 \\.\COM2 baud=19200 parity=even' >"$scratch/set.out" || fail "set: $(cat "$scratch/set.out")"
ports show >"$scratch/show.crlf" || fail "show failed"
tr -d '\r' <"$scratch/show.crlf" >"$scratch/show.out"
for line in "codepage +[A-Z0-9-]+ +default: the system's ANSI code page" \
  '\[COM2\] device +\\\\\.\\COM2 +file' '\[COM2\] baud +19200 +file' '\[COM2\] parity +even +file' \
  '\[COM2\] stop-bits +1 +default' '\[COM1\] device +\\\\\.\\COM1 +default'; do
  grep -Eq "^$line\$" "$scratch/show.out" || fail "show has no line like $line:
$(cat "$scratch/show.out")"
done
tr -d '\r' <"$file" | grep -qx 'baud=19200' || fail "the file holds no baud=19200: $(cat "$file")"

# A value refused, whether given or already in the file: nothing is written.
cp "$file" "$scratch/before"
status=0
ports 'set COM2 \\.\COM2 baud=1234' >/dev/null 2>"$scratch/refused.err" || status=$?
[ $status -eq 1 ] || fail "set baud=1234 exited $status"
grep -qF 'ports.conf: [COM2] baud=1234 is not valid; accepted: 300, 600,' "$scratch/refused.err" ||
  fail "set baud=1234 says: $(cat "$scratch/refused.err")"
cmp -s "$file" "$scratch/before" || fail "a refused set changed the file"
status=0
ports 'set codepage NO-SUCH-PAGE' >/dev/null 2>"$scratch/refused.err" || status=$?
[ $status -eq 1 ] || fail "set codepage NO-SUCH-PAGE exited $status"
grep -qF 'ports.conf: codepage=NO-SUCH-PAGE is not valid (' "$scratch/refused.err" ||
  fail "set codepage NO-SUCH-PAGE says: $(cat "$scratch/refused.err")"
cmp -s "$file" "$scratch/before" || fail "a refused set changed the file"
printf '[LPT1]\r\nbaud=9600\r\n' >>"$file"
cp "$file" "$scratch/before"
status=0
ports 'set COM1 \\.\COM1' >/dev/null 2>"$scratch/refused.err" || status=$?
[ $status -eq 1 ] || fail "a set over a file with a value refused exited $status"
grep -qF '[LPT1] baud is not a setting; LPT1 takes device (nothing was written: mend that value first)' \
  "$scratch/refused.err" || fail "a set over a file with a value refused says: $(cat "$scratch/refused.err")"
cmp -s "$file" "$scratch/before" || fail "a refused set changed the file"

ports list >"$scratch/list.crlf" || fail "list failed"
tr -d '\r' <"$scratch/list.crlf" >"$scratch/list.out"
for port in COM1 COM2 LPT1; do
  grep -q "^$port " "$scratch/list.out" || fail "list does not name $port:
$(cat "$scratch/list.out")"
done

# The code page test receipt, as the Linux tool sends it: every byte from
# 0x20 to 0xFF but DEL (a space in its place) in rows of 16.
receipt() {
  printf '\033P\016CODE PAGE TEST\r\n\024%s\r\n\r\n    0 1 2 3 4 5 6 7 8 9 A B C D E F\r\n' "$1"
  for row in 2 3 4 5 6 7 8 9 A B C D E F; do
    printf '%s0 ' $row
    for column in 0 1 2 3 4 5 6 7 8 9 A B C D E F; do
      if [ $row$column = 7F ]; then printf '  '; else printf ' %b' "\\0$(printf %o 0x$row$column)"; fi
    done
    printf '\r\n'
  done
  printf '\r\n\f'
}
: >"$file"
ports 'set codepage CP437' >/dev/null || fail "set codepage failed"
ports 'set COM1 \\.\COM1 baud=19200' >/dev/null || fail "set COM1 failed"
received=$captures/COM1-received
before=$(wc -c <"$received")
receipt 'CP437  COM1 19200 8N1' >"$scratch/receipt"
ports test COM1 >"$scratch/test.out" || fail "test COM1: $(cat "$scratch/test.out")"
grep -qF "80  $(printf '\303\207 \303\274 \303\251 \303\242')" "$scratch/test.out" ||
  fail "test shows no row 80 as CP437 reads it: $(cat "$scratch/test.out")"
# The pseudo-terminal's reader may still be writing the last bytes down.
size=$(wc -c <"$scratch/receipt")
waited=0
while [ $(($(wc -c <"$received") - before)) -lt "$size" ] && [ $waited -lt 300 ]; do
  sleep 0.1
  waited=$((waited + 1))
done
tail -c +$((before + 1)) "$received" >"$scratch/arrived"
cmp -s "$scratch/arrived" "$scratch/receipt" || fail "COM1 received other bytes than the test receipt:
$(od -c "$scratch/arrived" | head -20)"

# status of each port alone (ready, not ready, could not be asked: each
# line starts so), then of all three: the worst answer. Nothing is sent.
ports 'set COM2 \nonexistent-kt7150\COM2' >/dev/null || fail "set COM2 failed"
ports 'set LPT1 cups:kt7150' >/dev/null || fail "set LPT1 failed"
before=$(wc -c <"$received")
while read -r port code line; do
  status=0
  ports status $port >"$scratch/status.out" || status=$?
  [ $status -eq "$code" ] || fail "status $port exited $status, not $code: $(cat "$scratch/status.out")"
  case $(tr -d '\r' <"$scratch/status.out" | head -n 1) in
  "$line"*) ;;
  *) fail "status $port says: $(cat "$scratch/status.out")" ;;
  esac
done <<'END'
COM1 0 COM1  ready  \\.\COM1 opens; it has no status lines to read
COM2 1 COM2  not ready  cannot open \nonexistent-kt7150\COM2: Path not found (error 3)
LPT1 2 LPT1  not ready  cannot ask about cups:kt7150: a CUPS queue is Linux's;
END
status=0
ports status >"$scratch/status.out" || status=$?
[ $status -eq 2 ] || fail "status of every port exited $status, not 2"
[ "$(grep -c '^[A-Z]' "$scratch/status.out")" -eq 3 ] || fail "status of every port says: $(cat "$scratch/status.out")"
[ "$(wc -c <"$received")" -eq "$before" ] || fail "status sent something to COM1"
status=0
ports test COM2 >/dev/null 2>"$scratch/test.err" || status=$?
[ $status -eq 1 ] || fail "test on a device that is not there exited $status: $(cat "$scratch/test.err")"
grep -qF 'kt7150-ports: cannot open \nonexistent-kt7150\COM2' "$scratch/test.err" ||
  fail "test on a device that is not there says: $(cat "$scratch/test.err")"
# A value refused in the file answers for no port.
printf '[COM1]\r\nbaud=96000\r\n' >"$file"
status=0
ports status COM2 >"$scratch/status.out" 2>"$scratch/status.err" || status=$?
[ $status -eq 2 ] || fail "status over a refused value exited $status, not 2"
[ ! -s "$scratch/status.out" ] || fail "status over a refused value says: $(cat "$scratch/status.out")"
grep -qF '[COM1] baud=96000 is not valid' "$scratch/status.err" ||
  fail "status over a refused value says: $(cat "$scratch/status.err")"

# Command lines the Linux tool refuses are refused alike; its options for
# tests and for the system's file are not Windows'.
while read -r args; do
  status=0
  ports $args >"$scratch/usage.out" 2>&1 || status=$?
  [ $status -eq 2 ] || fail "$args exited $status, not 2: $(cat "$scratch/usage.out")"
done <<'END'
test
test COM3
status COM1 COM2
status --root Z:\tmp
set --system COM1 \\.\COM1
frobnicate
END
ports '-?' >"$scratch/help.crlf" || fail "-? failed"
tr -d '\r' <"$scratch/help.crlf" >"$scratch/help.out"
grep -qx '  test PORT  *prints a code page test receipt on PORT' "$scratch/help.out" ||
  fail "the help says: $(cat "$scratch/help.out")"
echo "ports_tool.sh: set, show, refusals, list, test and status as they should be"
