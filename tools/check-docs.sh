#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the API documentation of the public headers (build/docs/html) with Doxygen and runs the
# documentation's tests: the front page's examples and the named settings' defaults, against the
# library, and the command blocks of the README and the guides, run as written. Any Doxygen
# warning, an undocumented public member among them, fails it.
#
#   tools/check-docs.sh [--api-only]
#
# --api-only builds the API documentation alone: .ci/run passes it, since the Qt 5 suite of the
# same build has just run the documentation's tests (CTest label docs).
set -euo pipefail
cd "$(dirname "$0")/.."

api_only=false
for arg in "$@"; do
    case "$arg" in
        --api-only) api_only=true ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
if $api_only; then
    cmake --build build --target docs
else
    cmake --build build --target docs tst_docexamples tst_namedsettingdefaults dbupdate
    ctest --test-dir build --output-on-failure -L docs
fi
echo "API documentation: build/docs/html/index.html"
