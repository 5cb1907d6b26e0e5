#!/bin/sh
# SPDX-License-Identifier: MIT
# The tree `cmake --install` lays out, staged with DESTDIR under prefix /usr.
#
#   installed.sh stage   BUILD_DIR STAGE   installs into STAGE afresh
#   installed.sh tree    SOURCE_DIR STAGE  what is there, and what it points at
#   installed.sh entries STAGE             menu entries and software-centre metadata
#   installed.sh manuals STAGE             every manual page renders cleanly
#   installed.sh driver  STAGE             the CUPS driver's PPD passes cupstestppd
set -eu
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files an installed copy holds, and nothing else.
expected="usr/bin/KT7150
usr/bin/kt7150-ports
usr/bin/kt7150-print
usr/bin/kt7150-virtual-printer
usr/bin/pitchdemo
usr/lib/cups/filter/texttokt7150
usr/lib/udev/rules.d/70-kt7150.rules
usr/share/applications/KT7150.desktop
usr/share/applications/pitchdemo.desktop
usr/share/icons/hicolor/48x48/apps/kt7150.png
usr/share/icons/hicolor/scalable/apps/kt7150.svg
usr/share/kt7150/KT7150-failures.txt
usr/share/man/man1/KT7150.1.gz
usr/share/man/man1/kt7150-ports.1.gz
usr/share/man/man1/kt7150-print.1.gz
usr/share/man/man1/kt7150-virtual-printer.1.gz
usr/share/man/man1/pitchdemo.1.gz
usr/share/metainfo/com.talvorix.kt7150.metainfo.xml
usr/share/metainfo/com.talvorix.pitchdemo.metainfo.xml
usr/share/pitchdemo/Form1.frx
usr/share/ppd/kt7150/kt7150.ppd"

# A key's value in a menu entry.
entry_value() { sed -n "s/^$2=//p" "$1"; }

# Checks that a menu entry's program, folder and icon are in the tree at ROOT.
check_entry_targets() {
  root=$1 entry=$2
  exec_path=$(entry_value "$entry" Exec)
  case "$exec_path" in /*) ;; *) fail "$entry: Exec=$exec_path is not a path" ;; esac
  [ -x "$root$exec_path" ] || fail "$entry: Exec=$exec_path is not installed"
  path=$(entry_value "$entry" Path)
  [ -z "$path" ] || [ -d "$root$path" ] || fail "$entry: Path=$path is not installed"
  icon=$(entry_value "$entry" Icon)
  for size in scalable/apps/"$icon".svg 48x48/apps/"$icon".png; do
    [ -f "$root/usr/share/icons/hicolor/$size" ] || fail "$entry: no icon $size"
  done
}

case "$1" in
stage)
  build=$2 stage=$3
  rm -rf "$stage"
  DESTDIR="$stage" cmake --install "$build" --prefix /usr >/dev/null
  ;;

tree)
  source=$2 stage=$3
  found=$(mktemp)
  trap 'rm -f "$found"' EXIT
  (cd "$stage" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort) >"$found"
  echo "$expected" | LC_ALL=C sort | diff -u - "$found" >&2 ||
    fail "the installed tree is not the expected one (-: expected, +: installed)"
  for program in "$stage"/usr/bin/*; do
    name=${program##*/}
    [ -x "$program" ] || fail "$name is not executable"
    # A search path of our own would let a library be found outside the system's.
    readelf -d "$program" | grep -q 'R\(UN\)\?PATH' && fail "$name has a library search path"
    [ -f "$stage/usr/share/man/man1/$name.1.gz" ] || fail "$name has no manual page"
  done
  "$stage/usr/bin/kt7150-virtual-printer" --help | grep -q '^Usage:' ||
    fail "the installed virtual printer does not run"
  # One version: the package's, each program by the name it is installed as.
  version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' "$source/debian/changelog")
  for name in kt7150-ports kt7150-virtual-printer pitchdemo KT7150; do
    said=$(QT_QPA_PLATFORM=offscreen "$stage/usr/bin/$name" --version 2>/dev/null)
    [ "$said" = "$name $version" ] || fail "$name --version says \"$said\", not \"$name $version\""
  done
  file "$stage/usr/share/icons/hicolor/48x48/apps/kt7150.png" | grep -q 'PNG image data, 48 x 48,' ||
    fail "the icon is not a 48x48 PNG"
  file "$stage/usr/share/icons/hicolor/scalable/apps/kt7150.svg" | grep -q 'SVG' || fail "the icon is not an SVG"
  cmp "$source/pitchdemo/Form1.frx" "$stage/usr/share/pitchdemo/Form1.frx" || fail "the sample body differs"
  for entry in "$stage"/usr/share/applications/*.desktop; do check_entry_targets "$stage" "$entry"; done
  # The menu starts pitchdemo where its sample body is.
  [ -f "$stage$(entry_value "$stage/usr/share/applications/pitchdemo.desktop" Path)/Form1.frx" ] ||
    fail "pitchdemo's menu entry does not start it beside Form1.frx"
  ;;

entries)
  stage=$2
  desktop-file-validate "$stage"/usr/share/applications/*.desktop || fail "desktop-file-validate"
  # The tree check also finds each metadata file's menu entry; --strict fails on warnings.
  appstreamcli validate-tree --no-net --strict "$stage" || fail "appstreamcli validate-tree"
  # Pedantic hints too: a release, licence or screenshot left out is one.
  hints=$(appstreamcli validate --no-net --pedantic "$stage"/usr/share/metainfo/*.xml) ||
    fail "appstreamcli validate: $hints"
  echo "$hints" | grep '^ *[EWIP]: ' && fail "appstreamcli validate --pedantic has hints"
  ;;

manuals)
  stage=$2
  for page in "$stage"/usr/share/man/man*/*; do
    name=${page##*/}
    # Warnings from groff (bad requests, lines that cannot be set) and from man.
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "$name: $warnings"
    # whatis and apropos read the NAME line.
    lexgrog "$page" | grep -q ": \"${name%%.*} - " || fail "$name: NAME line not understood: $(lexgrog "$page")"
    text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null)
    for section in SYNOPSIS DESCRIPTION ENVIRONMENT 'EXIT STATUS' EXAMPLES; do
      echo "$text" | grep -qx "$section" || fail "$name: no $section section"
    done
    case "$text" in *@[A-Z_]*@*) fail "$name: a shared part was not read in" ;; esac
  done
  ;;

driver)
  stage=$2
  ppd=$stage/usr/share/ppd/kt7150/kt7150.ppd
  # Against the staged tree, where its filter is; every warning counts.
  report=$(cupstestppd -W all -R "$stage" "$ppd" 2>&1) || fail "cupstestppd: $report"
  echo "$report" | grep -q 'WARN' && fail "cupstestppd warns: $report"
  grep -q '^\*1284DeviceID: "MFG:TALVORIX;MDL:KT7150;"$' "$ppd" || fail "the PPD has no device ID for the KT7150"
  ;;

*)
  fail "unknown check $1"
  ;;
esac
echo "PASS: $1"
