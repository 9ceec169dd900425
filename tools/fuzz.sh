#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time,
# starting from its committed corpus, as many at a time as there are processors.
# Usage: tools/fuzz.sh [SECONDS_EACH]    or    tools/fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVA_FUZZ=ON \
        >/dev/null
fi
cmake --build build-fuzz --parallel "$(nproc)"
[ "$seconds" = --build-only ] && exit 0

failed=$(mktemp)
trap 'rm -f "$failed"' EXIT
fuzz_one() {
    local target=$1 name work
    name=$(basename "$target")
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "fuzz: $name for ${seconds}s"
    # New inputs go to the scratch copy; a crash leaves its input in build-fuzz/.
    if ! "$target" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="build-fuzz/$name-" "$work" >"build-fuzz/$name.log" 2>&1; then
        echo "fuzz: $name FAILED, see build-fuzz/$name.log" >&2
        tail -n 30 "build-fuzz/$name.log" >&2
        echo "$name" >>"$failed"
    else
        echo "fuzz: $name $(grep -E '^#[0-9]+.*(DONE|pulse)' "build-fuzz/$name.log" | tail -n 1)"
    fi
    rm -rf "$work"
}
for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    fuzz_one "$target" &
done
wait
[ ! -s "$failed" ]
