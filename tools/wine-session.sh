# SPDX-License-Identifier: MIT
# Sourced by the scripts that run Windows programs under Wine: a Wine session of its own in a
# temporary directory, ended with everything it started when the calling script exits.
#
#   wine_session_start        # WINEPREFIX, its server, one desktop, COM7/COM8 on a socat pair of
#                             # pseudo-terminals
#   "$wine" PROGRAM.exe ...   # or tools/wine-run.sh, which passes the QT_* variables on
#   windows_path PATH         # PATH as a Windows program names it (Z:\...)
#
# COM7 and COM8 are the two ends of one null-modem line (socat joins two pseudo-terminals), named
# to the tests by CORE_TEST_SERIAL_PORT (the end of the device under test) and
# CORE_TEST_SERIAL_PEER (the test's own end); COM12 and COM123 name COM7's end again, as ports
# with names of other lengths for the port list.
# Wine makes a COM port of each value under HKLM\Software\Wine\Ports when it starts (a link in the
# prefix's dosdevices and a value in HARDWARE\DEVICEMAP\SERIALCOMM), so the server is started
# again once they are registered.

# The wine64 loader itself: the 'wine' wrapper wants the 32-bit half as well.
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
# The superuser writes read-only files and reads unreadable ones, which no Windows user does:
# then every Wine process, the server too, runs without the capabilities that pass over a file's
# permissions, as a plain owner of its files, so that Windows programs meet read-only files and
# directories as they do on Windows. It stays the same user, who reaches the build tree and the
# Qt for Windows wherever they are, and whose files the session's end removes.
wine_as_owner=()
if [ "$(id -u)" -eq 0 ]; then
    wine_as_owner=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --)
fi

# The name under which a Windows program of the session finds a host's file or directory.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

wine_session_start() {
    wine_work=$(mktemp -d)
    # A new prefix would offer to install Mono and Gecko and make desktop menus in the user's
    # home; the tests need none of them. Wine's server keeps its socket under TMPDIR.
    export WINEPREFIX="$wine_work/prefix" WINEDEBUG=-all TMPDIR="$wine_work"
    export WINE_SESSION_TMPDIR="$wine_work"
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
    # Wine names the host's files in the code set of its locale: under the C locale of a bare
    # environment a Chinese file name cannot be made. The session takes UTF-8, whatever the
    # caller's LANG, as a Windows system names every file in UTF-16.
    export LC_ALL=C.UTF-8
    wine_socat_pid=""
    wine_server_pid=""
    trap wine_session_end EXIT
    # A script stopped by a signal (a time-out, a cancelled CI run) ends its session too.
    trap 'exit 130' INT
    trap 'exit 143' TERM

    socat "pty,raw,echo=0,link=$wine_work/near" "pty,raw,echo=0,link=$wine_work/far" &
    wine_socat_pid=$!
    for _ in $(seq 200); do
        [ -e "$wine_work/near" ] && [ -e "$wine_work/far" ] && break
        kill -0 "$wine_socat_pid" 2>/dev/null || { echo "socat made no pseudo-terminals" >&2; return 1; }
        sleep 0.1
    done

    mkdir "$WINEPREFIX"
    wine_server_start
    if ! "${wine_as_owner[@]}" "$wine" wineboot -u >"$wine_work/wineboot.log" 2>&1; then
        cat "$wine_work/wineboot.log" >&2
        return 1
    fi
    local port
    for port in COM7:near COM8:far COM12:near COM123:near; do
        "${wine_as_owner[@]}" "$wine" reg add 'HKLM\Software\Wine\Ports' /v "${port%%:*}" \
            /t REG_SZ /d "$wine_work/${port#*:}" /f >/dev/null
    done
    wine_server_stop
    wine_server_start
    # Wine's own services start with the first program of a server and keep its standard
    # streams; started here, they hold none of a test's, which CTest waits for to close.
    "${wine_as_owner[@]}" "$wine" wineboot </dev/null >>"$wine_work/wineboot.log" 2>&1
    wine_desktop_start
    export CORE_TEST_SERIAL_PORT=COM7 CORE_TEST_SERIAL_PEER=COM8
}

# Every Qt program makes a hidden window, for which Wine needs the desktop: the first program to
# need it starts it (explorer.exe) and waits at most ten seconds for it, and Wine closes it a
# second after its last program has ended. Tests side by side on a busy machine met a desktop
# that was closing or not yet ready, and their windows could not be made. The session keeps one
# desktop from its start to its end: cmd.exe, reading commands from a pipe that only the
# session's end closes, stays a program of the desktop, and asks for the desktop window once
# (rundll32) before the first test; the mark it writes then says that it is there and has asked.
# (Wine's cmd.exe runs what follows && after a program it cannot start, so the mark says no more.)
wine_desktop_start() {
    mkfifo "$wine_work/desktop-commands"
    exec {wine_desktop_fd}<>"$wine_work/desktop-commands"
    "${wine_as_owner[@]}" "$wine" cmd.exe <"$wine_work/desktop-commands" \
        >>"$wine_work/wineboot.log" 2>&1 &
    printf 'rundll32.exe user32.dll,GetDesktopWindow & echo asked> "%s"\r\n' \
        "$(windows_path "$wine_work/desktop-asked")" >&"$wine_desktop_fd"
    for _ in $(seq 600); do
        [ -e "$wine_work/desktop-asked" ] && return 0
        sleep 0.1
    done
    echo "cmd.exe, which keeps Wine's desktop for the session, did not ask for it within a minute" >&2
    cat "$wine_work/wineboot.log" >&2
    return 1
}

wine_server_start() {
    "${wine_as_owner[@]}" "$wineserver" --foreground --persistent &
    wine_server_pid=$!
}

wine_server_stop() {
    [ -n "$wine_server_pid" ] || return 0
    # Ends the Wine processes of this prefix, then the server itself.
    "$wineserver" -k 2>/dev/null || kill "$wine_server_pid" 2>/dev/null || true
    wait "$wine_server_pid" 2>/dev/null || true
    wine_server_pid=""
}

wine_session_end() {
    wine_server_stop
    if [ -n "$wine_socat_pid" ]; then
        kill "$wine_socat_pid" 2>/dev/null || true
        wait "$wine_socat_pid" 2>/dev/null || true
    fi
    # A program that hangs, or a service it started, may outlive its server's end.
    local environment pid
    for environment in /proc/[0-9]*/environ; do
        pid=${environment#/proc/}
        pid=${pid%/environ}
        if [ "$pid" != "$$" ] && [ "$pid" != "$BASHPID" ] \
            && grep -qzx "WINEPREFIX=$WINEPREFIX" "$environment" 2>/dev/null; then
            kill -9 "$pid" 2>/dev/null || true
        fi
    done
    rm -rf "$wine_work"
}
