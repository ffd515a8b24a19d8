#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs a GUI program of an application team against the library's Windows package alone, as the
# team's tests run on a build machine without a display: the Windows build's curveview.exe, copied
# into the package's bin\ at C:\core, draws its synthetic curve on the offscreen platform, with
# nothing of the build or of the Qt for Windows on its path. It must find libCore.dll, Qt's DLLs
# and the offscreen platform plugin in the package.
#
#   tools/check-windows-library-package.sh PACKAGE_DIR BUILD_DIR
#
# Runs in the Wine session of tools/test-windows.sh, or starts one of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "$1")
program=$(realpath "$2/examples/curveview/curveview.exe")
fail() {
    echo "check-windows-library-package: $*" >&2
    exit 1
}

source tools/wine-session.sh
[ -n "${WINE_SESSION_TMPDIR:-}" ] || wine_session_start
unset WINEPATH QT_PLUGIN_PATH WINEQT_PLUGIN_PATH

installed="$WINEPREFIX/drive_c/core"
rm -rf "$installed"
cp -r "$package" "$installed"
cp "$program" "$installed/bin/"

# Under the session's directory, which goes with the session.
work=$(mktemp -d)
# Qt has no fonts of its own; the offscreen platform reads those of a directory. Qt's messages go
# to standard error, not to the debugger's channel of a program without a console.
export WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR='Z:\usr\share\fonts\truetype\dejavu' \
    WINEQT_FORCE_STDERR_LOGGING=1
status=0
(cd "$work" && "${wine_as_owner[@]}" "$wine" 'C:\core\bin\curveview.exe' -o curve.png) \
    >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 0 ] || fail "curveview.exe exited with $status: $(cat "$work/err")"
[ -s "$work/curve.png" ] || fail "curveview.exe wrote no picture: $(cat "$work/out" "$work/err")"
echo "check-windows-library-package: $(basename "$package") runs a GUI program offscreen"
