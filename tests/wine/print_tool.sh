#!/bin/sh
# SPDX-License-Identifier: MIT
# kt7150-print.exe under Wine, with a settings folder of its own:
#   print_tool.sh PRINT_EXE WINDOWS_BUILD CAPTURES SOURCE_DIR
# A file and standard input reach COM1, the pseudo-terminal that
# port_capture.sh reads into CAPTURES, byte for byte; a port with nothing
# behind it (/dev/null), a CUPS queue and a command line not understood fail with their
# messages and statuses.
set -eu
exe=$1 windows=$2 captures=$3
. "$4/tools/lib.sh"
. "$4/tests/wine/ports.sh"
make_work
. "$4/tests/wine/windows_command.sh"
print() { windows_command "$work" "$exe" "$@"; }
mkdir -p "$work/kt7150"
printf '[COM2]\r\ndevice=\\\\.\\COM2\r\n[LPT1]\r\ndevice=cups:Receipts\r\n' >"$work/kt7150/ports.conf"
unset KT7150_COM1 KT7150_COM2 KT7150_LPT1 KT7150_CODEPAGE

# expect_received WHAT EXPECTED_FILE: COM1's capture grew by those bytes.
received=$captures/COM1-received
expect_received() {
  want=$(($(cat "$work/before") + $(wc -c <"$2")))
  tries=100
  while [ "$(wc -c <"$received")" -lt "$want" ]; do
    tries=$((tries - 1))
    [ "$tries" -ge 0 ] || break
    sleep 0.1
  done
  tail -c +$(($(cat "$work/before") + 1)) "$received" >"$work/got"
  cmp -s "$work/got" "$2" || fail "$1: COM1 received $(od -c "$work/got" | head -n 20)
instead of $(od -c "$2" | head -n 20)"
}
mark() { wc -c <"$received" >"$work/before"; }

printf 'TOTAL 3.25\r\nsecond line' >"$work/body.txt"
printf '\033MTOTAL 3.25\r\nsecond line\r\n\014' >"$work/expected"
mark
print "-p COM1 --cpi 15 $(windows_path "$work/body.txt")" </dev/null >"$work/out" 2>&1 ||
  fail "a file on COM1 failed: $(cat "$work/out")"
expect_received "a file" "$work/expected"

# Every byte through standard input, --raw: as it is, CR LF and ^Z too.
i=0
: >"$work/every"
while [ $i -lt 256 ]; do
  printf "\\$(printf %03o $i)" >>"$work/every"
  i=$((i + 1))
done
mark
print "--raw --port=COM1" <"$work/every" >"$work/out" 2>&1 || fail "standard input on COM1 failed: $(cat "$work/out")"
expect_received "standard input" "$work/every"

# The windows' receipt around standard input, dated by the system's locale:
# its frame is fixed.
mark
printf '1. SODA POP\n' | print "-p COM1 --receipt -" >"$work/out" 2>&1 || fail "--receipt failed: $(cat "$work/out")"
printf '\007\033P\016TALVORIX KT7150\r\n\024\r\n\033-1DATE : ' >"$work/start"
printf '\033-01. SODA POP\r\n\r\n\016-- Thank You --\r\n\024\014' >"$work/end"
tries=100
until tail -c "$(wc -c <"$work/end")" "$received" | cmp -s - "$work/end"; do
  tries=$((tries - 1))
  [ "$tries" -ge 0 ] || fail "the receipt's end did not come: $(tail -c +$(($(cat "$work/before") + 1)) "$received" | od -c)"
  sleep 0.1
done
tail -c +$(($(cat "$work/before") + 1)) "$received" | head -c "$(wc -c <"$work/start")" | cmp -s - "$work/start" ||
  fail "the receipt starts: $(tail -c +$(($(cat "$work/before") + 1)) "$received" | od -c | head -n 5)"

print "-?" </dev/null | tr -d '\r' >"$work/help"
grep -qx '  -?, -h, --help *Displays help on commandline options.' "$work/help" || fail "-? shows: $(cat "$work/help")"

# expect_failure STATUS MESSAGE ARGUMENTS: the run ends with STATUS and its
# standard error holds MESSAGE.
expect_failure() {
  status=0
  print "$3" </dev/null >"$work/out" 2>"$work/err" || status=$?
  tr -d '\r' <"$work/err" >"$work/said"
  [ "$status" -eq "$1" ] || fail "kt7150-print $3 exited $status, not $1: $(cat "$work/said")"
  grep -qF -- "$2" "$work/said" || fail "kt7150-print $3 said: $(cat "$work/said")
not: $2"
}
# Not unlinked: Wine would then open this machine's own second serial port.
link_port COM2 /dev/null
expect_failure 1 'kt7150-print: '"$(windows_path "$work/body.txt")"': COM2: cannot configure \\.\COM2: ' \
  "-p COM2 $(windows_path "$work/body.txt")"
grep -q '; nothing was sent$' "$work/said" || fail "the failure does not say nothing was sent: $(cat "$work/said")"
expect_failure 1 "LPT1: cannot open cups:Receipts: a CUPS queue is Linux's" "$(windows_path "$work/body.txt")"
expect_failure 2 'kt7150-print: --cpi 9 is not 15, 12 or 8' "--cpi 9"
expect_failure 2 "kt7150-print: Unknown option 'colour'. (see --help)" "--colour"
expect_failure 1 "kt7150-print: cannot read $(windows_path "$work/none.txt"): No such file or directory; nothing was sent" \
  "-p COM1 $(windows_path "$work/none.txt")"
echo "print_tool.sh: a file and standard input on COM1 byte for byte, failures as they should be"
