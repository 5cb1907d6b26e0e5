#!/bin/sh
# SPDX-License-Identifier: MIT
# kt7150-ports.exe under Wine, with a settings folder of its own:
#   ports_tool.sh PORTS_EXE
# set and show agree, a refused value leaves the file as it was, and list
# names the ports the test prefix maps.
set -eu
exe=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# Wine sets APPDATA from the prefix's profile over the environment given
# it, so the folder is set inside the Windows side.
ports() {
  wine cmd /c "set APPDATA=Z:$(echo "$scratch" | tr / '\\')&& $(winepath -w "$exe") $*" </dev/null
}
file=$scratch/kt7150/ports.conf

ports 'set COM2 \\.\COM2 baud=19200 parity=even' >"$scratch/set.out" || fail "set: $(cat "$scratch/set.out")"
ports show | tr -d '\r' >"$scratch/show.out" || fail "show failed"
for line in '\[COM2\] device +\\\\\.\\COM2 +file' '\[COM2\] baud +19200 +file' '\[COM2\] parity +even +file' \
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
  fail "the refusal says: $(cat "$scratch/refused.err")"
cmp -s "$file" "$scratch/before" || fail "a refused set changed the file"
printf '[LPT1]\r\nbaud=9600\r\n' >>"$file"
cp "$file" "$scratch/before"
status=0
ports 'set COM1 \\.\COM1' >/dev/null 2>"$scratch/refused.err" || status=$?
[ $status -eq 1 ] || fail "a set over a file with a value refused exited $status"
grep -qF '[LPT1] baud is not a setting; LPT1 takes device (nothing was written: mend that value first)' \
  "$scratch/refused.err" || fail "the refusal says: $(cat "$scratch/refused.err")"
cmp -s "$file" "$scratch/before" || fail "a refused set changed the file"

ports list | tr -d '\r' >"$scratch/list.out" || fail "list failed"
for port in COM1 COM2 LPT1; do
  grep -q "^$port " "$scratch/list.out" || fail "list does not name $port:
$(cat "$scratch/list.out")"
done
echo "ports_tool.sh: set, show, refusals and list as they should be"
