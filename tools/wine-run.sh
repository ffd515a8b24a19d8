#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a Windows program of the project's Windows build under Wine, in the Wine session that
# tools/test-windows.sh starts (WINEPREFIX, its server, the COM ports); CTest calls it for every
# test of that build (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   tools/wine-run.sh PROGRAM.exe [ARGUMENTS...]
#
# Wine gives a Windows program no QT_* variable of the environment but gives it WINEQT_* ones as
# QT_*, so the test's QT_* settings are passed on under those names. A Windows program takes its
# temporary files from its TEMP, the prefix's own (C:\users\USER\Temp), whatever TMPDIR a test
# sets; Wine itself keeps the session's TMPDIR, where it finds its server.
set -euo pipefail

for name in $(compgen -e); do
    case "$name" in
        QT_*) export "WINE$name=${!name}" ;;
    esac
done
# Wine finds its server under the TMPDIR the session started it with, whatever a test asks for.
if [ -n "${WINE_SESSION_TMPDIR:-}" ]; then
    export TMPDIR="$WINE_SESSION_TMPDIR"
fi
source "$(dirname "$0")/wine-session.sh"
# Wine starts its services (the desktop's explorer.exe among them) from whichever program first
# needs them, and they keep that program's standard output and error open for as long as they
# run: CTest, which reads them until they close, would wait for the test's time-out. The program
# writes into files of its own, passed on when it has ended.
output=$(mktemp -d)
trap 'rm -rf "$output"' EXIT
status=0
"${wine_as_owner[@]}" "$wine" "$@" >"$output/stdout" 2>"$output/stderr" || status=$?
cat "$output/stdout"
cat "$output/stderr" >&2
exit "$status"
