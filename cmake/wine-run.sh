#!/bin/sh
# wine-run.sh WINE PREFIX PROGRAM [ARGUMENTS...]: runs a Windows program under Wine in the Wine prefix PREFIX,
# which is made on first use (one process makes it while any others wait), quietly and without a display.
# The build's cross-compiling emulator: CTest runs every Windows test through it.
#
# Wine runs with address-space randomization off (setarch -R) where the system allows it. Wine's preloader is a
# static program whose heap Linux places at random, and now and then that heap covers the fixed address where Wine
# maps its shared user data: the program then ends at once with status 1, and with Wine's messages off, silently.
# That struck about one Wine start in a few thousand, one test in a few runs. Without randomization the heap lies
# right after the preloader, always clear of that address.
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
fixed_layout=
if setarch -R true 2>/dev/null; then fixed_layout="setarch -R"; fi
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # wineboot's own status says little without a display; the prefix is complete once the server has written it.
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { $2 "$0" wineboot -i >/dev/null 2>&1; "$1" -w; }' \
    "$wine" "$(dirname "$wine")/wineserver" "$fixed_layout"
fi
exec $fixed_layout "$wine" "$@"
