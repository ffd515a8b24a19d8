#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Qt for Windows that the project's Windows build uses, from Debian 12's own source
# packages, with mingw-w64 (POSIX threads), and installs it into a cache outside the clone:
#
#   tools/build-qt-windows.sh            # builds once per machine; prints the Qt prefix last
#
# Only what the library, dbupdate, the examples and the tests use is built: QtCore, QtSql with
# its SQLite driver, QtTest, QtGui, QtWidgets, the windows and offscreen platform plugins, the
# Windows styles, and QtQml (for QJSEngine). SQLite is Debian's own, with Debian's options, built
# as sqlite3.dll and used by Qt's driver as the system SQLite: the driver and dbupdate share one
# SQLite in the process, as they share libsqlite3.so.0 on Linux.
#
# The cache directory is $CORE_QT_WINDOWS_CACHE, or ~/.cache/core-qt-windows. Each build lies in
# a directory named after Qt's version and a digest of the recipe below with the versions of the
# source packages and of the compiler: a change of any of them builds anew, an unchanged one is
# found again. Only the installed Qt is kept; a failed build keeps its work directory and log.
set -euo pipefail
cd "$(dirname "$0")/.."

# The recipe.
sqlite_flags=(
    -O2 -fno-strict-aliasing
    # debian/rules of Debian's sqlite3
    -DSQLITE_SECURE_DELETE -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS3
    -DSQLITE_ENABLE_FTS3_PARENTHESIS -DSQLITE_ENABLE_RTREE=1 -DSQLITE_SOUNDEX=1
    -DSQLITE_ENABLE_UNLOCK_NOTIFY -DSQLITE_OMIT_LOOKASIDE=1 -DSQLITE_ENABLE_DBSTAT_VTAB
    -DSQLITE_ALLOW_ROWID_IN_VIEW -DSQLITE_ENABLE_UPDATE_DELETE_LIMIT=1
    -DSQLITE_ENABLE_LOAD_EXTENSION -DSQLITE_ENABLE_JSON1 -DSQLITE_LIKE_DOESNT_MATCH_BLOBS
    -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_FTS3_TOKENIZER=1 -DSQLITE_USE_URI=1
    -DSQLITE_MAX_SCHEMA_RETRY=25 -DSQLITE_ENABLE_PREUPDATE_HOOK -DSQLITE_ENABLE_SESSION
    -DSQLITE_ENABLE_STMTVTAB -DSQLITE_MAX_VARIABLE_NUMBER=250000
)
# -O1 for Qt instead of its -O2 and -O3: a fifth less compile time, and nothing the tests or the
# engineer would notice.
qt_optimize=-O1
qtbase_configure=(
    -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
    -opensource -confirm-license -release -shared -silent
    -nomake examples -nomake tests -no-compile-examples
    -no-opengl -no-dbus -no-icu -no-glib -no-fontconfig -no-gif -no-libjpeg
    -qt-zlib -qt-pcre -qt-libpng -qt-freetype -qt-harfbuzz
    # Debian's source lacks the Wintab headers of tablet events.
    -no-feature-tabletevent -no-feature-vulkan
    -sql-sqlite -system-sqlite -no-sql-odbc -no-sql-psql -no-sql-mysql -no-sql-db2
    -no-sql-ibase -no-sql-oci -no-sql-tds -no-sql-sqlite2
)
# The host tools first (Linux programs), then the libraries for Windows.
qtbase_modules=(bootstrap moc rcc uic qlalr tracegen corelib winmain sql testlib gui platformsupport
                widgets)
qtbase_plugins=(sqldrivers platforms/windows platforms/offscreen styles)
qtdeclarative_features=(-no-feature-qml-network -no-feature-qml-debug -no-feature-qml-profiler
                        -no-feature-qml-preview)
qtdeclarative_modules=(qmltyperegistrar qml)

bash tools/install-deps.sh

# A fresh machine lists Debian's binary packages only. The source entries are made from the
# machine's own Debian entries, so no mirror is named here.
if ! apt-get source --print-uris -qq qtbase-opensource-src >/dev/null 2>&1; then
    sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources |
            "${sudo[@]}" tee /etc/apt/sources.list.d/core-deb-src.sources >/dev/null
    else
        grep -h '^deb ' /etc/apt/sources.list | sed 's/^deb /deb-src /' |
            "${sudo[@]}" tee /etc/apt/sources.list.d/core-deb-src.list >/dev/null
    fi
    "${sudo[@]}" apt-get update -qq
fi

source_version() {
    apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -V | tail -n 1
}
qtbase_version=$(source_version qtbase-opensource-src)
qtdeclarative_version=$(source_version qtdeclarative-opensource-src)
sqlite_version=$(source_version sqlite3)
compiler_version=$(x86_64-w64-mingw32-g++-posix -dumpfullversion)

cache=${CORE_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/core-qt-windows}
digest=$(printf '%s\n' "${sqlite_flags[@]}" "$qt_optimize" "${qtbase_configure[@]}" \
    "${qtbase_modules[@]}" "${qtbase_plugins[@]}" "${qtdeclarative_features[@]}" \
    "${qtdeclarative_modules[@]}" "$qtbase_version" "$qtdeclarative_version" "$sqlite_version" \
    "$compiler_version" | sha256sum | cut -c1-12)
prefix=$cache/qt-${qtbase_version%%+*}-mingw64-$digest
if [ -f "$prefix/.complete" ]; then
    echo "build-qt-windows: found in the cache: $prefix" >&2
    echo "$prefix"
    exit 0
fi

work=$cache/work-$digest
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"
cd "$work"
started=$(date +%s)
log() { echo "build-qt-windows: $(date +%T) $*" >&2; }
# Each step's output goes to build.log; on a failure its end is shown.
trap 'status=$?; [ $status -eq 0 ] || { tail -n 40 "$work/build.log" >&2; log "failed; see $work/build.log"; }' EXIT
exec 3>>"$work/build.log"
quietly() { "$@" >&3 2>&1; }

jobs=$(nproc)
quietly apt-get source --download-only "qtbase-opensource-src=$qtbase_version" \
    "qtdeclarative-opensource-src=$qtdeclarative_version" "sqlite3=$sqlite_version"
for package in qtbase-opensource-src qtdeclarative-opensource-src sqlite3; do
    quietly dpkg-source -x --no-check ./"${package}"_*.dsc "$package"
done
sed -i "s/^\\(QMAKE_CFLAGS_OPTIMIZE\\(_FULL\\)\\? *=\\).*/\\1 $qt_optimize/" \
    qtbase-opensource-src/mkspecs/common/gcc-base.conf

# The amalgamation is made by the source tree's own build, which runs tclsh.
log "SQLite $sqlite_version"
(
    cd sqlite3
    quietly ./configure --disable-tcl
    quietly make sqlite3.c
    quietly x86_64-w64-mingw32-gcc-posix "${sqlite_flags[@]}" -shared -o sqlite3.dll sqlite3.c \
        -Wl,--out-implib,libsqlite3.dll.a
    mkdir -p "$prefix/bin" "$prefix/lib" "$prefix/include"
    cp sqlite3.dll "$prefix/bin/"
    cp libsqlite3.dll.a "$prefix/lib/"
    cp sqlite3.h sqlite3ext.h "$prefix/include/"
)

# make's own target per module (sub-corelib, ...) builds the module and what it needs; qmake
# writes their Makefiles first.
build_modules() {
    local dir=$1
    shift
    local modules=("${@/#/sub-}")
    quietly make -C "$dir" sub-src-qmake_all
    quietly make -C "$dir/src" -j"$jobs" "${modules[@]}"
    quietly make -C "$dir/src" "${modules[@]/%/-install_subtargets}"
}

log "qtbase $qtbase_version"
mkdir qtbase-build
(
    cd qtbase-build
    quietly ../qtbase-opensource-src/configure "${qtbase_configure[@]}" -prefix "$prefix" \
        -I "$prefix/include" -L "$prefix/lib"
)
build_modules qtbase-build "${qtbase_modules[@]}"
for plugin in "${qtbase_plugins[@]}"; do
    mkdir -p "qtbase-build/src/plugins/$plugin"
    (
        cd "qtbase-build/src/plugins/$plugin"
        quietly "$work/qtbase-build/bin/qmake" \
            "$work/qtbase-opensource-src/src/plugins/$plugin/$(basename "$plugin").pro"
        quietly make -j"$jobs"
        quietly make install
    )
done
quietly make -C qtbase-build sub-qmake-qmake-aux-pro-install_subtargets install_syncqt \
    install_mkspecs

log "qtdeclarative $qtdeclarative_version"
mkdir qtdeclarative-build
(
    cd qtdeclarative-build
    quietly "$prefix/bin/qmake" ../qtdeclarative-opensource-src/qtdeclarative.pro -- \
        "${qtdeclarative_features[@]}"
)
build_modules qtdeclarative-build "${qtdeclarative_modules[@]}"

touch "$prefix/.complete"
cd "$cache"
rm -rf "$work"
log "built in $(( ($(date +%s) - started) / 60 )) min: $(du -sh "$prefix" | cut -f1) in $prefix"
echo "$prefix"
