#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the library, dbupdate and the examples alone, as an application team builds them: no
# tests and no benchmarks, and Qt Test, Qt SerialPort and Google Benchmark ruled out, so that
# asking for one of them fails. Always RelWithDebInfo (optimised, with the debug information
# abidw reads), in a directory of its own: build-lib, or build-lib-qt6 for --qt=6. The install
# check installs from there; the ABI check reads its library.
#
#   tools/build-library.sh [--qt=5|6]
set -euo pipefail
cd "$(dirname "$0")/.."

qt=5
for arg in "$@"; do
    case "$arg" in
        --qt=5 | --qt=6) qt="${arg#*=}" ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done
build_dir=build-lib
[ "$qt" = 5 ] || build_dir=$build_dir-qt$qt

bash tools/install-deps.sh
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! cmake -S . -B "$build_dir" -G Ninja -DCORE_QT_MAJOR_VERSION="$qt" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF -DCORE_BUILD_BENCHMARKS=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_Qt${qt}Test=ON -DCMAKE_DISABLE_FIND_PACKAGE_Qt${qt}SerialPort=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON > "$log"; then
    cat "$log" >&2
    echo "build-library: configuring $build_dir without tests and benchmarks failed" >&2
    exit 1
fi
cmake --build "$build_dir"
if [ -e "$build_dir/tests" ] || [ -e "$build_dir/bench" ]; then
    echo "build-library: $build_dir holds tests or benchmarks" >&2
    exit 1
fi
