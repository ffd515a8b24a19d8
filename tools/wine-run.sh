#!/usr/bin/env bash
# Runs a Windows program of the project's Windows build under Wine, in the Wine session that
# tools/test-windows.sh starts (WINEPREFIX, its server, the COM ports); CTest calls it for every
# test of that build (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# Wine gives a Windows program no QT_* variable of the environment but gives it WINEQT_* ones as
# QT_*, so the test's QT_* settings are passed on under those names. A TMPDIR becomes the
# program's TEMP and TMP, which Windows programs take their temporary files from; Wine itself
# keeps the session's.
set -euo pipefail

for name in $(compgen -e); do
    case "$name" in
        QT_*) export "WINE$name=${!name}" ;;
    esac
done
if [ -n "${TMPDIR:-}" ]; then
    windows_tmp="Z:${TMPDIR//\//\\}"
    export WINETEMP="$windows_tmp" WINETMP="$windows_tmp"
fi
# Wine finds its server under the TMPDIR the session started it with, whatever a test asks for.
if [ -n "${WINE_SESSION_TMPDIR:-}" ]; then
    export TMPDIR="$WINE_SESSION_TMPDIR"
fi
source "$(dirname "$0")/wine-session.sh"
exec "${wine_as_owner[@]}" "$wine" "$@"
