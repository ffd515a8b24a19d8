#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The main job: installs what the project needs, builds dbupdate and curveview in build (for the Qt
# that build is configured for), and upgrades a demo working directory (./demo) holding version-0
# database files from the legacy fixture generator with dbupdate, after a check run that says what
# the upgrade will do. Shows each file's schema version before and after, the log and dbupdate's
# exit code, then draws the upgraded data.db's PT curve of patient 1 with curveview into the demo
# directory. Ends with dbupdate's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja
# Only what this job runs. A build configured for Qt 6 names its tool dbupdate-qt6.
cmake --build build --target dbupdate curveview
dbupdate=$PWD/build/dbupdate/$(cat build/dbupdate/program-name.txt)

demo=demo
rm -rf "$demo"
bash tools/make-legacy-fixtures.sh "$demo" 0
cp build/dbupdate/dbupdate_en.qm "$demo/"

# The tool writes no version table into qc.db: schema version 2 changes nothing in it.
print_versions() {
    local file version none
    for file in profile.db data.db qc.db; do
        version=$(sqlite3 "$demo/$file" "select version from version" 2>/dev/null || true)
        none="none (no version table)"
        [ "$file" != qc.db ] || none="none (no version table; schema version 2 changes nothing here)"
        printf '  %-11s %s\n' "$file" "${version:-$none}"
    done
}

echo
echo "== Schema versions before"
print_versions
echo
echo "== (cd $demo && dbupdate --check check.log dbupdate_en): what an upgrade would do"
(cd "$demo" && "$dbupdate" --check check.log dbupdate_en) || true
echo
echo "== (cd $demo && dbupdate update.log dbupdate_en)"
status=0
(cd "$demo" && "$dbupdate" update.log dbupdate_en) || status=$?
echo
echo "== Schema versions after"
print_versions
echo
echo "== $demo/update.log"
cat "$demo/update.log"
echo
echo "== Labels written into profile.db (English translation)"
sqlite3 "$demo/profile.db" "select name || ' = ' || value from profile where name in
    ('patient/sampleType', 'patient/hospitalNo', 'reagent/initVolume', 'dilution') order by name"
echo
if [ "$status" = 0 ]; then
    echo "== dbupdate exit code: 0 (profile.db and data.db at schema version 2, qc.db as it was)"
else
    echo "== dbupdate exit code: $status"
fi
echo
echo "== Patient 1's PT curve in $demo/data.db, drawn by curveview"
# curveview draws offscreen; that platform wants a runtime directory of the user's own.
runtime=$(mktemp -d)
picture=$(XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen \
    build/examples/curveview/curveview "$demo/data.db" 1 PT -o "$demo/curve-PT.png")
rmdir "$runtime"
echo "The picture: $picture"
exit "$status"
