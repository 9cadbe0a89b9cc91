#!/usr/bin/env bash
# wine_run.sh PROGRAM.exe [ARGUMENTS...]: runs a Windows program of the cross build under wine,
# as CTest's CMAKE_CROSSCOMPILING_EMULATOR, and exits with its status.
#
# The prefix is $SPIRAL_WINEPREFIX (CTest sets one inside the build tree), made on first use;
# concurrent first uses wait for each other. No Mono or Gecko install prompts, no debug chatter.
set -euo pipefail

: "${SPIRAL_WINEPREFIX:?set SPIRAL_WINEPREFIX to the wine prefix to use}"
WINE64="${SPIRAL_WINE64:-/usr/lib/wine/wine64}"
export WINEPREFIX="$SPIRAL_WINEPREFIX" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
        "$WINE64" wineboot --init >/dev/null 2>&1
    fi
) 9>"$WINEPREFIX.lock"

exec "$WINE64" "$@"
