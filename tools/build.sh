#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Configures and builds one of the build trees that ./test.sh, ./run.sh and tools/fuzz.sh use,
# through ccache where it is installed; quick when nothing changed:
#   build        the normal tree
#   build-asan   clang with AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets
#   build-nopty  without the pseudo-terminal server
# Each has the libraries as unity builds. A tree is configured again, from scratch, when its
# options differ from those it was made with.
# Usage: tools/build.sh TREE [-- TARGET...]    Without targets everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVA_UNITY_BUILD=ON -DDROVA_UNOPTIMIZED_TESTS=ON)
# Line tables and function names are what a backtrace needs; the full debug information of
# variables costs a quarter of the compile time (a tree to step through in a debugger is one's
# own: -DCMAKE_BUILD_TYPE=Debug). The package strips it anyway.
case $dir in
build | build-nopty) options+=("-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;&
build) ;;
build-asan)
    # -O1, as the sanitizers' and the fuzzers' own guides advise: unoptimised, the fuzz targets
    # would run a half to a quarter as many inputs in their time.
    options+=(-DCMAKE_CXX_COMPILER=clang++ -DDROVA_SANITIZE=ON -DDROVA_FUZZ=ON
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only -DNDEBUG")
    ;;
build-nopty) options+=(-DDROVA_PTY_SERVER=OFF) ;;
*)
    echo "tools/build.sh: no tree '$dir' (build, build-asan, build-nopty)" >&2
    exit 2
    ;;
esac
# lld links the programs in a seventh of the processor time of the system's default linker.
if command -v ld.lld >/dev/null; then
    options+=(-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld)
fi
if command -v ccache >/dev/null; then
    options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
targets=()
if [ "${1:-}" = -- ]; then
    shift
    targets=(--target "$@")
fi

stamp=$dir/drova-configured-with.txt
if [ ! -f "$dir/CMakeCache.txt" ] || [ "$(cat "$stamp" 2>/dev/null)" != "${options[*]}" ]; then
    rm -f "$stamp"
    cmake --fresh -S . -B "$dir" "${options[@]}" >/dev/null
    echo "${options[*]}" >"$stamp"
fi
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
