#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Checks the installed packages the way an application team meets them: builds the library and
# dbupdate alone for Qt 5 and Qt 6 (tools/build-library.sh: no tests, no benchmarks, and nothing
# they need), installs both into one temporary prefix, and for each builds examples/ from there
# with find_package (not from the build tree), draws a curve stored in a data.db upgraded by that
# build's installed dbupdate, checks the picture's size, and compiles a small program with its
# pkg-config file and the run-time path the README gives, and runs it as it is. Both packages
# must be complete and intact side by side. Last, where lib/ goes as the README says: chosen when
# the build is configured, lib/<multiarch>/ only for a build configured for the prefix /usr.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() {
    echo "check-install: $*" >&2
    exit 1
}

build_dir() {
    if [ "$1" = 5 ]; then echo build-lib; else echo "build-lib-qt$1"; fi
}

for qt in 5 6; do
    echo "== Qt $qt: the library and dbupdate alone, in $(build_dir $qt)"
    bash tools/build-library.sh --qt=$qt
    cmake --install "$(build_dir $qt)" --prefix "$prefix" > "$tmp/install-qt$qt.log"
done
libdir=$(cmake -LA -N build-lib | sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p')

# The offscreen platform wants a runtime directory of the user's own.
export XDG_RUNTIME_DIR=$tmp/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The PNG header's first chunk holds the width and height, big-endian, at bytes 16 to 23.
png_size() {
    od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $1*16777216 + $2*65536 + $3*256 + $4,
                                                     $5*16777216 + $6*65536 + $7*256 + $8 }'
}
check_png() {
    [ -s "$1" ] || fail "$1 was not written"
    [ "$(od -An -tx1 -N8 "$1" | tr -d ' ')" = 89504e470d0a1a0a ] || fail "$1 is not a PNG"
    [ "$(png_size "$1")" = 1000x600 ] || fail "$1 is $(png_size "$1"), not 1000x600"
    echo "  $1: PNG 1000x600"
}
# The .pc file finds the prefix from where it lies, so its paths hold "..".
has_dir() {
    local option=$1 dir=$2 flag
    shift 2
    for flag in "$@"; do
        [[ "$flag" == "$option"* && "$(realpath -m "${flag#"$option"}")" == "$dir" ]] && return 0
    done
    return 1
}

# check_package QT PACKAGE PKGCONFIG DBUPDATE
check_package() {
    local qt=$1 package=$2 pkgconfig=$3 dbupdate=$4
    local out=$tmp/qt$qt
    mkdir -p "$out"
    echo "== Qt $qt: installed files of $package"
    local file
    for file in "$libdir/lib$package.so" "$libdir/lib$package.so.1" include/$package/profile.h \
        include/$package/analysisresult.h include/$package/cgglobal.h include/$package/serial.h \
        include/$package/core_export.h bin/$dbupdate share/$package/translations/core_en.qm \
        share/$package/translations/dbupdate_en.qm share/doc/$package/LICENSE \
        "$libdir/cmake/$package/${package}Config.cmake" \
        "$libdir/cmake/$package/${package}ConfigVersion.cmake" "$libdir/pkgconfig/$pkgconfig.pc"; do
        [ -e "$prefix/$file" ] || fail "$file is not installed"
        echo "  $file"
    done
    # grep reads to the end (no -q): under pipefail, a reader that stops at the first match can
    # end the writer with SIGPIPE, and a right answer would fail.
    readelf -d "$prefix/$libdir/lib$package.so" | grep "SONAME.*\[lib$package\.so\.1\]" >/dev/null \
        || fail "lib$package.so has no SONAME lib$package.so.1"
    readelf -d "$prefix/$libdir/lib$package.so" | grep "NEEDED.*\[libQt${qt}Core\.so" >/dev/null \
        || fail "lib$package.so is not linked against Qt $qt"
    readelf -d "$prefix/bin/$dbupdate" | grep "NEEDED.*\[libQt${qt}Sql\.so" >/dev/null \
        || fail "$dbupdate is not linked against Qt $qt"

    echo "== Qt $qt: examples built against $prefix"
    cmake -S examples -B "$out/examples" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
        -DCORE_QT_MAJOR_VERSION=$qt > "$out/examples.log"
    local found
    found=$(cmake -LA -N "$out/examples" | sed -n "s/^${package}_DIR:PATH=//p")
    [ "$found" = "$prefix/$libdir/cmake/$package" ] || fail "examples found $package in '$found'"
    cmake --build "$out/examples" > "$out/examples-build.log"
    local curveview=$out/examples/curveview/curveview
    ldd "$curveview" | grep "libQt${qt}Core" >/dev/null || fail "curveview of Qt $qt does not use Qt $qt"

    # A working directory as the application leaves it, with its stored clotting curves, upgraded
    # by the installed tool; and one damaged record beside them.
    local work=$out/work
    bash tools/make-legacy-fixtures.sh "$work" 0
    (cd "$work" && "$prefix/bin/$dbupdate") || fail "$dbupdate failed on the fixture"
    sqlite3 "$work/data.db" "insert into curve (patientId, item, curve) values (2, 'TT', x'0102030405')"

    echo "== Qt $qt: curveview"
    "$curveview" "$work/data.db" 1 PT -o "$out/pt.png"
    check_png "$out/pt.png"
    (cd "$out" && "$curveview" > /dev/null)
    check_png "$out/curve.png"
    # Bad input: a damaged record, a key without a curve, a missing file.
    local args status
    for args in "$work/data.db 2 TT" "$work/data.db 2 APTT" "$out/missing.db 1 PT"; do
        status=0
        # shellcheck disable=SC2086
        "$curveview" $args -o "$out/bad.png" 2> "$out/err" || status=$?
        [ "$status" -eq 1 ] || fail "curveview $args exited with $status, not 1"
        [ ! -e "$out/bad.png" ] || fail "curveview $args wrote a picture"
        echo "  curveview $args: exit 1, $(tail -n 1 "$out/err")"
    done
    # curveview reads data.db through a link in a directory of its own: the user's file stays.
    "$curveview" "$work/data.db" 1 PT -o "$out/again.png" > /dev/null
    cmp -s "$out/pt.png" "$out/again.png" || fail "a second picture of the same curve differs"

    echo "== Qt $qt: pkg-config $pkgconfig"
    local cflags libs rpath
    cflags=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags "$pkgconfig")
    libs=$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --libs "$pkgconfig")
    rpath=-Wl,-rpath,$(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --variable=libdir \
        "$pkgconfig")
    PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --validate "$pkgconfig" \
        || fail "$pkgconfig.pc does not validate"
    grep -qx 'License: MIT' "$prefix/$libdir/pkgconfig/$pkgconfig.pc" \
        || fail "$pkgconfig.pc names no licence"
    echo "  --cflags: $cflags"
    echo "  --libs:   $libs"
    # shellcheck disable=SC2086
    has_dir -I "$prefix/include/$package" $cflags || fail "--cflags lacks $prefix/include/$package"
    # shellcheck disable=SC2086
    has_dir -L "$prefix/$libdir" $libs || fail "--libs lacks $prefix/$libdir"
    [[ " $libs " == *" -l$package "* ]] || fail "--libs lacks -l$package"
    [[ " $libs " == *" -lQt${qt}Core "* ]] || fail "--libs lacks -lQt${qt}Core"
    # Qt's headers ask for position-independent code from the programs that include them.
    # shellcheck disable=SC2086
    g++ -std=c++17 -fPIC $cflags "$tmp/app.cpp" -o "$out/app" $libs "$rpath"
    "$out/app" || fail "the pkg-config program failed"
    echo "  a program built with its flags and $rpath runs"
}

cat > "$tmp/app.cpp" <<'CPP'
#include <analysisresult.h>
#include <profile.h>
#include <serial.h>

int main()
{
    const AnalysisResult result(12.5);
    return result.isValid() && result.value() == 12.5 ? 0 : 1;
}
CPP

check_package 5 Core core dbupdate
check_package 6 CoreQt6 core-qt6 dbupdate-qt6
echo "== both installed packages work side by side"

echo "== lib/ is chosen at configuration"
DESTDIR=$tmp/destdir cmake --install build-lib --prefix /usr > "$tmp/install-usr.log"
[ -e "$tmp/destdir/usr/lib/libCore.so.1" ] \
    || fail "a build configured without a prefix, installed with --prefix /usr, is not in /usr/lib"
echo "  configured without a prefix, installed with --prefix /usr: usr/lib/libCore.so.1"
cmake -S . -B "$tmp/usr-configured" -G Ninja -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
    > "$tmp/usr-configured.log"
usr_libdir=$(cmake -LA -N "$tmp/usr-configured" | sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p')
[ "$usr_libdir" = "lib/$(g++ -print-multiarch)" ] \
    || fail "a build configured for /usr installs into $usr_libdir, not lib/$(g++ -print-multiarch)"
echo "  configured for /usr: $usr_libdir"
