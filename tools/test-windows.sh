#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the whole project for Windows (the library, dbupdate, the examples and every test
# program) with mingw-w64 against the Qt for Windows of tools/build-qt-windows.sh, runs the test
# suite under Wine, each test as a Windows program, then lays out the Windows packages
# (tools/package-windows.sh) and runs the packaged dbupdate.exe from its own folder
# (tools/check-windows-package.sh).
#
#   tools/test-windows.sh [--build-dir=DIR] [-- CTEST_ARGUMENTS...]
#
# The build lies in build-windows, the packages in build-windows/packages. The tests run in a
# Wine session of their own (tools/wine-session.sh), with the COM ports COM7 and COM8 joined as a
# null-modem line.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-windows
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir=*) build_dir="${1#*=}" ;;
        --) shift; break ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

bash tools/install-deps.sh
qt=$(bash tools/build-qt-windows.sh | tail -n 1)
cmake -S . -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$PWD/tools/wine-run.sh" \
    -DCORE_WARNINGS_AS_ERRORS=ON \
    -DBUILD_TESTING=ON
cmake --build "$build_dir"

source tools/wine-session.sh
wine_session_start
# The DLLs the programs load: Qt's and SQLite's, mingw-w64's run-time, the library's.
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
export WINEPATH="$(windows_path "$qt/bin");$(windows_path "$gcc_runtime");$(windows_path /usr/x86_64-w64-mingw32/lib);$(windows_path "$PWD/$build_dir/core")"
export QT_PLUGIN_PATH="$(windows_path "$qt/plugins")"
# The offscreen platform draws with the fonts of a directory, as Qt has no fonts of its own.
export QT_QPA_FONTDIR="$(windows_path /usr/share/fonts/truetype/dejavu)"
# A Windows program without a console (CTest's pipes) sends Qt's messages and Qt Test's report to
# the debugger channel, where nobody reads them.
export QT_FORCE_STDERR_LOGGING=1
status=0
# Side by side as in tools/test.sh; the serial tests take turns on the session's one line.
ctest --test-dir "$build_dir" --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}" \
    "$@" || status=$?
# What did not run under Wine, each with its reason: Qt Test names every skipped case, and CTest
# keeps a passing test's output only in its log.
echo "Skipped under Wine:"
grep -hE '^(SKIP   :|Skipped: )' "$build_dir/Testing/Temporary/LastTest.log" || echo "nothing"
[ "$status" -eq 0 ] || exit "$status"

packages=$(bash tools/package-windows.sh --build-dir="$build_dir")
bash tools/check-windows-package.sh "$(sed -n 1p <<<"$packages")"
bash tools/check-windows-library-package.sh "$(sed -n 2p <<<"$packages")" "$build_dir"
