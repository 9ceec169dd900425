#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs each for a bounded time,
# starting from its committed corpus. Usage: tools/fuzz.sh [SECONDS_EACH]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
if [ ! -f build-fuzz/CMakeCache.txt ]; then
    CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDROVA_FUZZ=ON \
        >/dev/null
fi
cmake --build build-fuzz --parallel "$(nproc)"
status=0
for target in build-fuzz/fuzz/fuzz_*; do
    [ -f "$target" ] && [ -x "$target" ] || continue
    name=$(basename "$target")
    work=$(mktemp -d)
    cp -r "fuzz/corpus/$name/." "$work/" 2>/dev/null || true
    echo "fuzz: $name for ${seconds}s"
    # New inputs go to the scratch copy; a crash leaves its input in build-fuzz/.
    if ! "$target" -max_total_time="$seconds" -print_final_stats=0 \
        -artifact_prefix="build-fuzz/$name-" "$work" >"build-fuzz/$name.log" 2>&1; then
        echo "fuzz: $name FAILED, see build-fuzz/$name.log" >&2
        tail -n 30 "build-fuzz/$name.log" >&2
        status=1
    else
        grep -E '^#[0-9]+.*(DONE|pulse)' "build-fuzz/$name.log" | tail -n 1 || true
    fi
    rm -rf "$work"
done
exit $status
