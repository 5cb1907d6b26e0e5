#!/bin/sh
# The Debian package: built by CPack, it holds the staged tree and nothing
# else, runs no maintainer script, installs into a dpkg root of its own,
# where pitchdemo started as its menu entry says prints the sample body on
# the packaged virtual printer, and purging it leaves that root empty.
#
#   package.sh BUILD_DIR SOURCE_DIR STAGE OUTPUT_DIR
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) stage=$3 output=$4
. "$source/tools/lib.sh"

command -v dpkg-deb >/dev/null || skip "no dpkg-deb here: not a Debian system"
mkdir -p "$output"
make_work
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >"$output/cpack.log" 2>&1 ||
  fail "cpack: $(tail -n 5 "$output/cpack.log")"
deb=$(ls "$work"/cpack/*.deb)
cp "$deb" "$output/"
echo "built ${deb##*/}"

# Its files are the staged install's, no more and no fewer.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort >"$work/packaged"
(cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$work/staged"
diff -u "$work/staged" "$work/packaged" >&2 || fail "package contents differ from the staged install (+: packaged)"

# Nothing runs at install or removal that could leave a file behind.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '^\./$' | LC_ALL=C sort | tr '\n' ' ')
[ "$control" = "./control ./md5sums " ] || fail "control archive holds more than control and md5sums: $control"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6; do
  case "$depends" in *"$library "*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
dpkg-deb -x "$deb" "$work/unpacked"
for program in "$work"/unpacked/usr/bin/*; do
  file "$program" | grep -q ', stripped' || fail "${program##*/} is not stripped"
done

[ "$(id -u)" -eq 0 ] || skip "dpkg installs only as root, even into a root of its own"
need Xvfb xdotool

# A dpkg root of our own: the machine's own package database is never touched.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
export PATH="$PATH:/usr/sbin:/sbin"
dpkg_root() { dpkg --root="$root" --log=/dev/null "$@"; }
# Its libraries are the machine's, which the private database does not know.
dpkg_root --force-depends -i "$deb" >"$output/dpkg.log" 2>&1 || fail "dpkg -i: $(cat "$output/dpkg.log")"
[ "$(dpkg-query --root="$root" -W -f='${Status}' kt7150)" = "install ok installed" ] ||
  fail "kt7150 is not installed in $root"

# pitchdemo as the menu starts it, on a display and a virtual printer of our own.
entry=$root/usr/share/applications/pitchdemo.desktop
exec_path=$(sed -n 's/^Exec=//p' "$entry") folder=$(sed -n 's/^Path=//p' "$entry")
start_xvfb "$work"
start_printer "$root/usr/bin/kt7150-virtual-printer" "$work" --out "$work/receipts"
start_window "$root$exec_path" "$root$folder"
sleep 0.5
# "Receipt 15 CPI", on the port box's first choice, LPT1.
xdotool mousemove --window "$window" 252 28 click 1
printed() { grep -q 'receipt-[0-9]*\.png$' "$printer_log"; }
await "$printer_pid" 100 "pitchdemo: no receipt" printed
receipt=$(sed -n 's/^LPT1  15 cpi .* \(.*receipt-[0-9]*\)\.png$/\1.txt/p' "$printer_log")
[ -n "$receipt" ] || fail "no receipt on LPT1: $(cat "$printer_log")"
cp "$receipt" "$output/receipt.txt"
grep -qxF '1. SODA POP           *1   $3.25' "$receipt" || fail "the sample body is not on the receipt"
stop_window

dpkg_root --purge kt7150 >>"$output/dpkg.log" 2>&1 || fail "dpkg --purge: $(cat "$output/dpkg.log")"
left=$(cd "$root" && find . -mindepth 1 ! -path './var' ! -path './var/lib' ! -path './var/lib/dpkg' \
  ! -path './var/lib/dpkg/*')
[ -z "$left" ] || fail "purging left: $left"
ls "$root/var/lib/dpkg/info" | grep -q '^kt7150\.' && fail "purging left the package's database entries"
echo "PASS: installed, printed the sample body from the menu entry's folder, purged clean"
