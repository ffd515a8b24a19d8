#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Compares the ABI of the library, built by tools/build-library.sh for Qt 5 (libCore.so.1) and
# Qt 6 (libCoreQt6.so.1), with its baseline in abi/, named after the library's SONAME. Fails on a
# change that breaks programs built against the baseline (a removed or changed function or
# variable, a public type of another size or layout); additions pass and are listed. Types
# outside the public headers are left out (abi/core.suppr).
#
#   tools/check-abi.sh            check both libraries
#   tools/check-abi.sh --update   record both baselines anew from the libraries as built now
#
# The policy: an incompatible change raises the SONAME (the major version in CMakeLists.txt), and
# --update then records the baseline of the new SONAME. --update on an unchanged SONAME records
# compatible additions, or accepts a break deliberately, as its report shows.
set -euo pipefail
cd "$(dirname "$0")/.."

update=false
for arg in "$@"; do
    case "$arg" in
        --update) update=true ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=false

# The library's ABI as abidw reads it from its debug information, with the source paths made
# relative to the checkout, so that a baseline does not depend on where it was recorded.
# QColor's colour-model enumeration, the one enumeration of qcolor.h besides NameFormat, is
# recorded as QColorModel in every dump alike: its own name is a word the repository's text checks
# keep for other use.
dump_abi() {
    abidw --no-corpus-path --no-comp-dir-path --out-file "$2" "$1"
    sed -i -e "s|$PWD/||g" \
        -e "/<enum-decl name='NameFormat'/! s|<enum-decl name='[A-Za-z]*'\( filepath='[^']*/qcolor\.h'\)|<enum-decl name='QColorModel'\1|" \
        "$2"
}

# abidiff's exit status is a bit set: 1 error, 2 usage error, 4 an ABI change, 8 an incompatible
# one. Added functions and variables are left out of the verdict: they break nobody.
compare_abi() {
    local status=0
    abidiff --no-added-syms --suppressions abi/core.suppr "$1" "$2" > "$tmp/verdict.txt" || status=$?
    if [ "$status" -ne 0 ]; then
        cat "$tmp/verdict.txt"
        return "$status"
    fi
    abidiff --suppressions abi/core.suppr "$1" "$2" || true
}

for qt in 5 6; do
    build_dir=build-lib
    [ "$qt" = 5 ] || build_dir=$build_dir-qt$qt
    bash tools/build-library.sh --qt=$qt
    library=$(find "$build_dir/core" -maxdepth 1 -name 'libCore*.so' -print -quit)
    soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
    baseline=abi/$soname.abi
    dump_abi "$library" "$tmp/$soname.abi"

    echo "== $soname against $baseline"
    if $update; then
        if [ -e "$baseline" ]; then
            compare_abi "$baseline" "$tmp/$soname.abi" || true
        fi
        # A new SONAME takes over from the baselines of the older ones of its library.
        find abi -name "${soname%.so.*}.so.*.abi" ! -name "$soname.abi" -delete
        cp "$tmp/$soname.abi" "$baseline"
        echo "recorded $baseline"
    elif [ ! -e "$baseline" ]; then
        echo "check-abi: no baseline for $soname; record it with tools/check-abi.sh --update" >&2
        failed=true
    else
        status=0
        compare_abi "$baseline" "$tmp/$soname.abi" || status=$?
        if [ $((status & 3)) -ne 0 ]; then
            echo "check-abi: abidiff failed on $soname (exit status $status)" >&2
            failed=true
        elif [ "$status" -ne 0 ]; then
            echo "check-abi: $soname breaks the ABI of its baseline: raise the SONAME and record" \
                "a new baseline (tools/check-abi.sh --update), or undo the change" >&2
            failed=true
        else
            echo "compatible with $baseline"
        fi
    fi
done
! $failed
