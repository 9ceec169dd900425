#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets in the sanitizer tree (clang, build-asan/) and runs each for a
# bounded time, starting from its committed corpus, as many at a time as there are processors.
# A target whose program and corpus are byte for byte those of a clean run of at least as many
# seconds in this tree is not run again (a change elsewhere left it as it was); DROVA_FUZZ_ALL=1
# runs every target all the same. A clean clone has no such runs, so there every target runs.
# Usage: tools/fuzz.sh [SECONDS_EACH]    or    tools/fuzz.sh --build-only
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
tree=build-asan
tools/build.sh "$tree" -- drova_fuzzers
[ "$seconds" = --build-only ] && exit 0
clean_runs=$tree/fuzz-clean
mkdir -p "$clean_runs"

# libFuzzer ends a run once the whole seconds since its start exceed -max_total_time, so it
# runs one second longer than asked; ask for one less, so that a target runs its SECONDS.
total_time=$((seconds > 1 ? seconds - 1 : 1))

failed=$(mktemp)
trap 'rm -f "$failed"' EXIT
# What a run is of: the program and its corpus.
fingerprint() {
    local target=$1 name=$2
    {
        sha256sum <"$target"
        find "fuzz/corpus/$name" -type f -print0 2>/dev/null | sort -z | xargs -0 -r sha256sum
    } | sha256sum | cut -d ' ' -f 1
}
ran_clean_before() {
    local name=$1 print=$2 stamp
    [ "${DROVA_FUZZ_ALL:-0}" = 1 ] && return 1
    stamp=$clean_runs/$name
    [ -f "$stamp" ] || return 1
    read -r was was_seconds <"$stamp" || return 1
    [ "$was" = "$print" ] && [ "$was_seconds" -ge "$seconds" ]
}
fuzz_one() {
    local target=$1 name=$2 print=$3 work
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "fuzz: $name for ${seconds}s"
    rm -f "$clean_runs/$name"
    # New inputs go to the scratch copy; a crash leaves its input in the tree.
    if ! "$target" -max_total_time="$total_time" -print_final_stats=0 \
        -artifact_prefix="$tree/$name-" "$work" >"$tree/$name.log" 2>&1; then
        echo "fuzz: $name FAILED, see $tree/$name.log" >&2
        tail -n 30 "$tree/$name.log" >&2
        echo "$name" >>"$failed"
    else
        echo "fuzz: $name $(grep -E '^#[0-9]+.*(DONE|pulse)' "$tree/$name.log" | tail -n 1)"
        echo "$print $seconds" >"$clean_runs/$name"
    fi
    rm -rf "$work"
}
ran=0
unchanged=0
for target in "$tree"/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    print=$(fingerprint "$target" "$name")
    if ran_clean_before "$name" "$print"; then
        echo "fuzz: $name unchanged since its clean run, not run again"
        unchanged=$((unchanged + 1))
        continue
    fi
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    fuzz_one "$target" "$name" "$print" &
    ran=$((ran + 1))
done
wait
echo "fuzz: $ran run for ${seconds}s, $unchanged unchanged since a clean run"
[ ! -s "$failed" ]
