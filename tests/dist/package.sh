#!/bin/sh
# SPDX-License-Identifier: MIT
# The Debian package: built from debian/ by dpkg-buildpackage, it holds the
# staged tree with its copyright and changelog and nothing else, its programs
# are hardened, lintian finds no error or warning in it, it runs no
# maintainer script, installs into a dpkg root of its own, where pitchdemo
# started as its menu entry says prints the sample body on the packaged
# virtual printer, and purging it leaves that root empty.
#
#   package.sh BUILD_DIR SOURCE_DIR STAGE OUTPUT_DIR
#
# The package is built from a copy of the sources in OUTPUT_DIR/source, whose
# build folder (obj-*) is kept, so that a second run rebuilds only what
# changed.
set -eu
build=$(cd "$1" && pwd) source=$(cd "$2" && pwd) stage=$3 output=$4
. "$source/tools/lib.sh"

command -v dpkg-deb >/dev/null || skip "no dpkg-deb here: not a Debian system"
need dpkg-buildpackage dh
mkdir -p "$output"
output=$(cd "$output" && pwd)
make_work

# The sources a checkout holds, without the build folder; everything but
# that when there is no checkout. Copied files keep their times.
copy_sources() {
  tree=$1
  mkdir -p "$tree"
  find "$tree" -mindepth 1 -maxdepth 1 ! -name 'obj-*' -exec rm -rf {} +
  inside=${build#"$source"/}
  if git -C "$source" rev-parse --show-toplevel >/dev/null 2>&1; then
    (cd "$source" && git ls-files --cached --others --exclude-standard |
      while IFS= read -r file; do
        case "$file" in "$inside"/*) continue ;; esac
        [ -e "$file" ] && printf '%s\n' "$file"
      done | tar --no-recursion -cf - -T -) | tar -C "$tree" -xf -
  else
    tar -C "$source" --exclude=./.git --exclude="./$inside" -cf - . | tar -C "$tree" -xf -
  fi
}

tree=$output/source
copy_sources "$tree"
rm -f "$output"/kt7150_* "$output"/kt7150-dbgsym_*
# This build's tests have run already; -nc keeps the build folder. The
# package of debug symbols is not looked at: not made, it takes no time.
command -v ccache >/dev/null && export CMAKE_CXX_COMPILER_LAUNCHER=ccache
started_at=$(date +%s)
(cd "$tree" && DEB_BUILD_OPTIONS="nocheck noautodbgsym parallel=$(nproc)" dpkg-buildpackage -us -uc -b -nc) \
  >"$output/dpkg-buildpackage.log" 2>&1 || fail "dpkg-buildpackage: $(tail -n 20 "$output/dpkg-buildpackage.log")"
deb=$(ls "$output"/kt7150_*.deb)
echo "built ${deb##*/} in $(($(date +%s) - started_at)) s"

# Its files are the staged install's, and the two every Debian package has.
dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort >"$work/packaged"
(cd "$stage" && find . ! -type d | sed 's|^\./||' &&
  printf '%s\n' usr/share/doc/kt7150/copyright usr/share/doc/kt7150/changelog.gz usr/share/lintian/overrides/kt7150) |
  LC_ALL=C sort >"$work/expected"
diff -u "$work/expected" "$work/packaged" >&2 || fail "package contents differ from the staged install (+: packaged)"

# Nothing runs at install or removal that could leave a file behind.
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -v '^\./$' | LC_ALL=C sort | tr '\n' ' ')
[ "$control" = "./control ./md5sums " ] || fail "control archive holds more than control and md5sums: $control"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libqt6widgets6; do
  case "$depends" in *"$library "*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
dpkg-deb -x "$deb" "$work/unpacked"
for program in "$work"/unpacked/usr/bin/* "$work"/unpacked/usr/lib/cups/filter/*; do
  name=${program##*/}
  file "$program" | grep -q ', stripped' || fail "$name is not stripped"
  # The build flags' hardening: symbols bound at start, checked string and
  # memory functions.
  readelf -d "$program" | grep -q 'FLAGS.*\bNOW\b' || fail "$name is not linked with -z now"
  readelf --dyn-syms -W "$program" | grep -q '__[a-z_]*_chk\b' || fail "$name calls no fortified function"
done

if command -v lintian >/dev/null; then
  lintian --fail-on error,warning --display-info "$deb" >"$output/lintian.log" 2>&1 ||
    fail "lintian: $(cat "$output/lintian.log")"
  echo "lintian: no error or warning; $(grep -c '^I: ' "$output/lintian.log" || true) informational tags"
else
  echo "lintian is not installed: the package is not linted (tools/install-deps --tests installs it)"
fi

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
echo "PASS: built, linted, installed, printed the sample body from the menu entry's folder, purged clean"
