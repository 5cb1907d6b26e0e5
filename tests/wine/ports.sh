# SPDX-License-Identifier: MIT
# The Wine prefix's ports for a test that drives the Windows programs;
# sourced after tools/lib.sh with $windows the Windows build folder. The
# prefix is up (tests/wine/prefix.sh up, as tools/test brings it) with COM1,
# COM2 and LPT1 mapped to the links in $ports, which the test points at the
# virtual printer's pseudo-terminals and, at exit, back where they were.
export WINEPREFIX="${KT7150_WINEPREFIX:-$windows/wineprefix}" WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
ports=${KT7150_WINE_PORTS:-$windows/ports}
# Wine maps a port it has no working mapping for to a serial device of this
# machine's own, its console among them: nothing is sent unless each of the
# three is ours.
for port in COM1 COM2 LPT1; do
  mapped=$(readlink "$WINEPREFIX/dosdevices/$(echo $port | tr A-Z a-z)" || true)
  [ "$mapped" = "$ports/$port" ] ||
    fail "the prefix $WINEPREFIX maps $port to ${mapped:-nothing}, not $ports/$port (tests/wine/prefix.sh up)"
done
for port in COM1 COM2 LPT1; do
  at_exit "ln -sfn '$(readlink "$ports/$port" || echo /dev/null)' '$ports/$port'"
done

# link_port PORT PATH: PORT reaches PATH from now on.
link_port() { ln -sfn "$2" "$ports/$1"; }
# unlink_port PORT: no device behind PORT.
unlink_port() { rm -f "$ports/$1"; }
