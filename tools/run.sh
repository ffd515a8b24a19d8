#!/usr/bin/env bash
# The main job: installs what the project needs, builds it, and upgrades a demo working directory
# (./demo) holding version-0 database files from the legacy fixture generator with dbupdate, after
# a check run that says what the upgrade will do. Shows each file's schema version before and
# after, the log and dbupdate's exit code, then draws the upgraded data.db's PT curve of patient 1
# with curveview into the demo directory. Ends with dbupdate's exit code.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build

demo=demo
rm -rf "$demo"
bash tools/make-legacy-fixtures.sh "$demo" 0
cp build/dbupdate/dbupdate_en.qm "$demo/"

print_versions() {
    local file version
    for file in profile.db data.db qc.db; do
        version=$(sqlite3 "$demo/$file" "select version from version" 2>/dev/null || true)
        printf '  %-11s %s\n' "$file" "${version:-none (no version table)}"
    done
}

echo
echo "== Schema versions before"
print_versions
echo
echo "== (cd $demo && dbupdate --check check.log dbupdate_en): what an upgrade would do"
(cd "$demo" && ../build/dbupdate/dbupdate --check check.log dbupdate_en) || true
echo
echo "== (cd $demo && dbupdate update.log dbupdate_en)"
status=0
(cd "$demo" && ../build/dbupdate/dbupdate update.log dbupdate_en) || status=$?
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
echo "== dbupdate exit code: $status"
echo
echo "== Patient 1's PT curve in $demo/data.db, drawn by curveview"
# curveview draws offscreen; that platform wants a runtime directory of the user's own.
runtime=$(mktemp -d)
picture=$(XDG_RUNTIME_DIR=$runtime QT_QPA_PLATFORM=offscreen \
    build/examples/curveview/curveview "$demo/data.db" 1 PT -o "$demo/curve-PT.png")
rmdir "$runtime"
echo "The picture: $picture"
exit "$status"
