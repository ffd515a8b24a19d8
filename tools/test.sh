#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what the project needs, configures, builds and runs the whole test suite with CTest.
#
#   tools/test.sh [--qt=5|6] [--sanitize=LIST] [--label=LABEL] [--werror] [--build-dir=DIR]
#
# --qt=6 builds and tests against Qt 6 in a directory of its own (build-qt6); Qt 5 is the default.
# --sanitize=address,undefined or --sanitize=thread builds in a directory of its own (build-<LIST>)
# without the benchmarks; --label runs only the tests carrying that CTest label, and builds only
# their programs.
set -euo pipefail
cd "$(dirname "$0")/.."

qt=5
sanitize=""
label=""
werror=OFF
build_dir=""
for arg in "$@"; do
    case "$arg" in
        --qt=5 | --qt=6) qt="${arg#*=}" ;;
        --sanitize=*) sanitize="${arg#*=}" ;;
        --label=*) label="${arg#*=}" ;;
        --werror) werror=ON ;;
        --build-dir=*) build_dir="${arg#*=}" ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done
if [ -z "$build_dir" ]; then
    build_dir=build${sanitize:+-${sanitize//,/-}}
    [ "$qt" = 5 ] || build_dir=$build_dir-qt$qt
fi

bash tools/install-deps.sh

benchmarks=ON
[ -n "$sanitize" ] && benchmarks=OFF
cmake -S . -B "$build_dir" -G Ninja \
    -DCORE_QT_MAJOR_VERSION="$qt" \
    -DCORE_SANITIZE="$sanitize" \
    -DCORE_WARNINGS_AS_ERRORS="$werror" \
    -DBUILD_TESTING=ON \
    -DCORE_BUILD_BENCHMARKS="$benchmarks"
# With a label, only the programs of the tests that run (a test program bears its test's name),
# when every such test is one: a sanitizer build of one test need not build all of them.
build_targets=()
if [ -n "$label" ]; then
    all_targets=$(cmake --build "$build_dir" --target help | sed -n 's/^\([^:]*\): .*/\1/p')
    for test in $(ctest --test-dir "$build_dir" -N -L "$label" | sed -n 's/^ *Test *#[0-9]*: //p'); do
        if ! grep -qxF "$test" <<<"$all_targets"; then
            build_targets=()
            break
        fi
        build_targets+=(--target "$test")
    done
fi
cmake --build "$build_dir" "${build_targets[@]}"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Qt is built without ThreadSanitizer; what its own code does with mutexes and memory is not ours
# to judge, and TSan misreads it (e.g. Qt Test's watchdog thread at exit).
export TSAN_OPTIONS="halt_on_error=1:ignore_noninstrumented_modules=1${TSAN_OPTIONS:+:$TSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The tests are independent, each in directories of its own, and wait more than they compute:
# twice as many side by side as there are cores.
ctest --test-dir "$build_dir" --output-on-failure --parallel "${CTEST_PARALLEL_LEVEL:-$((2 * $(nproc)))}" \
    ${label:+-L "$label"}
