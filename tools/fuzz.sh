#!/usr/bin/env bash
# Builds the libFuzzer targets in the sanitizer tree (clang, build-asan/) and runs each for a
# bounded time, starting from its committed corpus, as many at a time as there are processors.
# Usage: tools/fuzz.sh [SECONDS_EACH]    or    tools/fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
tree=build-asan
tools/build.sh "$tree" -- drova_fuzzers
[ "$seconds" = --build-only ] && exit 0

failed=$(mktemp)
trap 'rm -f "$failed"' EXIT
fuzz_one() {
    local target=$1 name work
    name=$(basename "$target")
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "fuzz: $name for ${seconds}s"
    # New inputs go to the scratch copy; a crash leaves its input in the tree.
    if ! "$target" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="$tree/$name-" "$work" >"$tree/$name.log" 2>&1; then
        echo "fuzz: $name FAILED, see $tree/$name.log" >&2
        tail -n 30 "$tree/$name.log" >&2
        echo "$name" >>"$failed"
    else
        echo "fuzz: $name $(grep -E '^#[0-9]+.*(DONE|pulse)' "$tree/$name.log" | tail -n 1)"
    fi
    rm -rf "$work"
}
for target in "$tree"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    fuzz_one "$target" &
done
wait
[ ! -s "$failed" ]
