#!/usr/bin/env bash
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
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVA_UNITY_BUILD=ON)
case $dir in
build) ;;
build-asan) options+=(-DCMAKE_CXX_COMPILER=clang++ -DDROVA_SANITIZE=ON -DDROVA_FUZZ=ON) ;;
build-nopty) options+=(-DDROVA_PTY_SERVER=OFF) ;;
*)
    echo "tools/build.sh: no tree '$dir' (build, build-asan, build-nopty)" >&2
    exit 2
    ;;
esac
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
