#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Lays out the Windows packages of the tool and of the library from the Windows build, as Qt's
# deployment tool would lay them out, and zips each:
#
#   tools/package-windows.sh [--build-dir=DIR] [--output=DIR]
#
#   dbupdate-VERSION-windows-x64/   dbupdate.exe, the DLLs it loads (Qt's, SQLite's, mingw-w64's
#                                   run-time), sqldrivers/qsqlite.dll, translations/dbupdate_en.qm
#   core-VERSION-windows-x64/       the installed library (bin/libCore.dll, lib/libCore.dll.a,
#                                   include/Core/, lib/cmake/Core/, lib/pkgconfig/core.pc) with
#                                   bin/ laid out for running: the DLLs, platforms/ (windows and
#                                   offscreen), styles/, sqldrivers/, translations/
#
# The build is tools/test-windows.sh's (build-windows); the packages go to DIR/packages.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir=build-windows
output=""
for arg in "$@"; do
    case "$arg" in
        --build-dir=*) build_dir="${arg#*=}" ;;
        --output=*) output="${arg#*=}" ;;
        *) echo "unknown argument: $arg" >&2; exit 2 ;;
    esac
done
output=${output:-$build_dir/packages}

qt=$(bash tools/build-qt-windows.sh | tail -n 1)
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
gcc_runtime=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=libstdc++-6.dll)")
# Where a DLL that a program names is taken from; the system's own DLLs are in none of them.
dll_sources=("$qt/bin" "$gcc_runtime" /usr/x86_64-w64-mingw32/lib)

rm -rf "$output"
mkdir -p "$output"
stage=$output/install
cmake --install "$build_dir" --prefix "$stage" --strip >/dev/null

# Copies into DIR every DLL that the given programs and DLLs load, and the DLLs those load.
deploy_dlls() {
    local dir=$1
    shift
    local pending=("$@") file name source
    while [ ${#pending[@]} -gt 0 ]; do
        file=${pending[0]}
        pending=("${pending[@]:1}")
        for name in $(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^\tDLL Name: //p'); do
            [ -e "$dir/$name" ] && continue
            for source in "${dll_sources[@]}"; do
                if [ -e "$source/$name" ]; then
                    cp "$source/$name" "$dir/"
                    # mingw-w64's run-time DLLs carry their debugging information (20 MB).
                    x86_64-w64-mingw32-strip --strip-debug "$dir/$name"
                    pending+=("$dir/$name")
                    break
                fi
            done
        done
    done
}

# deploy_plugins DIR TYPE/NAME...: Qt's plugins in the folders the deployment tool uses.
deploy_plugins() {
    local dir=$1 plugin
    shift
    for plugin in "$@"; do
        mkdir -p "$dir/$(dirname "$plugin")"
        cp "$qt/plugins/$plugin.dll" "$dir/$plugin.dll"
        deploy_dlls "$dir" "$dir/$plugin.dll"
    done
}

tool=$output/dbupdate-$version-windows-x64
mkdir -p "$tool/translations"
cp "$stage/bin/dbupdate.exe" "$tool/"
cp "$stage/bin/translations/dbupdate_en.qm" "$tool/translations/"
deploy_dlls "$tool" "$tool/dbupdate.exe"
deploy_plugins "$tool" sqldrivers/qsqlite

library=$output/core-$version-windows-x64
mkdir -p "$library/bin"
cp -r "$stage/include" "$stage/lib" "$library/"
cp "$stage/bin/"*.dll "$library/bin/"
cp -r "$stage/bin/translations" "$library/bin/"
deploy_dlls "$library/bin" "$library/bin/"*.dll
# The offscreen platform too, for an application's tests on a machine without a display.
deploy_plugins "$library/bin" platforms/qwindows platforms/qoffscreen styles/qwindowsvistastyle \
    sqldrivers/qsqlite

rm -rf "$stage"
for package in "$tool" "$library"; do
    (cd "$output" && rm -f "$(basename "$package").zip" &&
        python3 -m zipfile -c "$(basename "$package").zip" "$(basename "$package")")
done
echo "$tool"
echo "$library"
