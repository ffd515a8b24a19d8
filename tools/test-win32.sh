#!/usr/bin/env bash
# Builds the platform layer's contract test for Win32 with mingw-w64 and runs it under Wine
# against real pseudo-terminals, so that the Win32 serial and sleep code runs, not only compiles.
#
#   tools/test-win32.sh [--build-dir=DIR] [-- TEST_ARGUMENTS...]
#
# Each run has a Wine prefix of its own in a temporary directory and a socat pair of
# pseudo-terminals: the port under test, COM7, on one end (also registered as COM12 and COM123,
# names of other lengths for the port list) and the test's peer, COM8, on the other. Every
# process the script starts (socat, the Wine server and through it Wine's own) is ended by its id.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-win32
while [ $# -gt 0 ]; do
    case "$1" in
        --build-dir=*) build_dir="${1#*=}" ;;
        --) shift; break ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
    shift
done

bash tools/install-deps.sh
cmake -S tests/platform -B "$build_dir" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build_dir"

# The wine64 loader itself: the 'wine' wrapper wants the 32-bit half as well.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
work=$(mktemp -d)
export WINEPREFIX="$work/prefix" WINEDEBUG=-all
# A new prefix would offer to install Mono and Gecko and make desktop menus in the user's home;
# the test needs none of them. Wine's server keeps its socket under TMPDIR.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" TMPDIR="$work"
socat_pid=""
server_pid=""

stop_wine() {
    [ -n "$server_pid" ] || return 0
    # Ends the Wine processes of this prefix, then the server itself.
    "$wineserver" -k 2>/dev/null || kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
}

start_wine() {
    "$wineserver" --foreground --persistent &
    server_pid=$!
}

cleanup() {
    stop_wine
    if [ -n "$socat_pid" ]; then
        kill "$socat_pid" 2>/dev/null || true
        wait "$socat_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

socat "pty,raw,echo=0,link=$work/near" "pty,raw,echo=0,link=$work/far" &
socat_pid=$!
for _ in $(seq 200); do
    [ -e "$work/near" ] && [ -e "$work/far" ] && break
    kill -0 "$socat_pid" 2>/dev/null || { echo "socat made no pseudo-terminals" >&2; exit 1; }
    sleep 0.1
done

mkdir "$WINEPREFIX"
start_wine
if ! "$wine" wineboot -u >"$work/wineboot.log" 2>&1; then
    cat "$work/wineboot.log" >&2
    exit 1
fi
# Wine makes a COM port of each value under this key when it starts (a link in the prefix's
# dosdevices and a value in HARDWARE\DEVICEMAP\SERIALCOMM), so it is restarted after the
# ports are registered.
register_port() {
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v "$1" /t REG_SZ /d "$2" /f >/dev/null
}
register_port COM7 "$work/near"
register_port COM8 "$work/far"
register_port COM12 "$work/near"
register_port COM123 "$work/near"
stop_wine
start_wine

status=0
PLATFORM_TEST_PORT=COM7 PLATFORM_TEST_PEER=COM8 PLATFORM_TEST_PORTS="COM7 COM12 COM123" \
    timeout 900 "$wine" "$build_dir/tst_platform.exe" "$@" || status=$?
exit "$status"
