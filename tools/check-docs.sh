#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the API documentation of the public headers (build/docs/html) with Doxygen and runs the
# documentation's tests: the front page's examples and the named settings' defaults, against the
# library, and the command blocks of the README and the guides, run as written. Any Doxygen
# warning, an undocumented public member among them, fails it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DBUILD_TESTING=ON
cmake --build build --target docs tst_docexamples tst_namedsettingdefaults dbupdate
ctest --test-dir build --output-on-failure -L docs
echo "API documentation: build/docs/html/index.html"
