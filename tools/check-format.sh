#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Fails when a C++ file differs from what clang-format makes of it, or when a C++, CMake, shell or
# Python source does not say its licence: "SPDX-License-Identifier: MIT" among its first five
# lines. Checks the tracked files and the new ones git does not ignore, so that a file is judged
# before it is committed.
set -euo pipefail
cd "$(dirname "$0")/.."

sources=()
while IFS= read -r -d '' file; do
    [[ -f $file ]] && sources+=("$file")
done < <(git ls-files -z --cached --others --exclude-standard | sort -zu)

cpp=()
without_licence=()
for file in "${sources[@]}"; do
    mapfile -n 5 -t first <"$file"
    case "$file" in
        *.cpp | *.h) cpp+=("$file") ;;
        CMakeLists.txt | */CMakeLists.txt | *.cmake | *.cmake.in | *.sh | *.py) ;;
        # A script without an extension is known by the interpreter its first line names.
        *) [[ ${first[0]-} =~ ^#!.*(sh|python) ]] || continue ;;
    esac
    [[ ${first[*]-} == *'SPDX-License-Identifier: MIT'* ]] || without_licence+=("$file")
done

status=0
if ((${#without_licence[@]})); then
    echo "These sources do not say their licence (SPDX-License-Identifier: MIT, in a comment" \
        "among their first five lines):" >&2
    printf '  %s\n' "${without_licence[@]}" >&2
    status=1
fi
clang-format --dry-run --Werror -- "${cpp[@]}" || status=1
exit $status
