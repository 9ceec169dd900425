#!/usr/bin/env bash
# Configures and builds one build tree; quick when nothing changed.
# Usage: tools/build.sh BUILD_DIR [cmake options...] [-- TARGET...]
# Without targets everything is built.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
options=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    options+=("$1")
    shift
done
targets=()
if [ $# -gt 0 ]; then
    shift
    targets=(--target "$@")
fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${options[@]}" >/dev/null
fi
cmake --build "$dir" --parallel "$(nproc)" "${targets[@]}"
