#!/bin/sh
# wine-run.sh WINE PREFIX PROGRAM [ARGUMENTS...]: runs a Windows program under Wine in the Wine prefix PREFIX,
# which is made on first use (one process makes it while any others wait), quietly and without a display.
# The build's cross-compiling emulator: CTest runs every Windows test through it.
set -eu
wine=$1
prefix=$2
shift 2
export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$(dirname "$prefix")"
  # wineboot's own status says little without a display; the prefix is complete once the server has written it.
  flock "$prefix.lock" sh -c '[ -f "$WINEPREFIX/system.reg" ] || { "$0" wineboot -i >/dev/null 2>&1; "$1" -w; }' \
    "$wine" "$(dirname "$wine")/wineserver"
fi
exec "$wine" "$@"
