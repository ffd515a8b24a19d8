#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Runs the packaged dbupdate.exe as the engineer runs it on the workstation: copied on its own to
# C:\dbupdate, started in a workstation directory with version-0 files, with a log and the
# English labels, nothing of the build on its path. It must find its SQLite driver and its
# translation in its own folder, and leave the three files exactly as the Linux build's dbupdate
# leaves a copy of them (sqlite3's .dump of each compared).
#
#   tools/check-windows-package.sh PACKAGE_DIR
#
# Runs in the Wine session of tools/test-windows.sh, or starts one of its own.
set -euo pipefail
cd "$(dirname "$0")/.."

package=$(realpath "$1")
fail() {
    echo "check-windows-package: $*" >&2
    exit 1
}

bash tools/install-deps.sh
# The Linux tool alone, as the reference.
cmake -S . -B build-dbupdate -G Ninja -DCORE_BUILD_LIBRARY=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build build-dbupdate >/dev/null
linux_tool=$PWD/build-dbupdate/dbupdate/dbupdate

if [ -z "${WINE_SESSION_TMPDIR:-}" ]; then
    source tools/wine-session.sh
    wine_session_start
fi
unset WINEPATH QT_PLUGIN_PATH

# Under the session's directory, which goes with the session.
work=$(mktemp -d)
installed="$WINEPREFIX/drive_c/dbupdate"
rm -rf "$installed"
cp -r "$package" "$installed"

mkdir "$work/linux" "$work/windows"
bash tools/make-legacy-fixtures.sh "$work/linux" 0
bash tools/make-legacy-fixtures.sh "$work/windows" 0
cp build-dbupdate/dbupdate/dbupdate_en.qm "$work/linux/"

(cd "$work/linux" && "$linux_tool" update.log dbupdate_en) 2>"$work/linux.err" ||
    fail "the Linux dbupdate failed: $(cat "$work/linux.err")"
status=0
(cd "$work/windows" && /usr/lib/wine/wine64 'C:\dbupdate\dbupdate.exe' update.log dbupdate_en) \
    2>"$work/windows.err" || status=$?
[ "$status" -eq 0 ] || fail "dbupdate.exe exited with $status: $(cat "$work/windows.err")"

grep -q 'Translation dbupdate_en loaded from C:\\dbupdate\\translations\\dbupdate_en.qm' \
    "$work/windows/update.log" || fail "dbupdate.exe did not load its own translation: $(cat "$work/windows/update.log")"
for file in profile.db data.db qc.db; do
    sqlite3 "$work/linux/$file" .dump >"$work/linux-$file.sql"
    sqlite3 "$work/windows/$file" .dump >"$work/windows-$file.sql"
    diff -u "$work/linux-$file.sql" "$work/windows-$file.sql" >&2 ||
        fail "$file differs between the Linux and the Windows upgrade"
done
echo "check-windows-package: $(basename "$package") upgrades as the Linux build does"
