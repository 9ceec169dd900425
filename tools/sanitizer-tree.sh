#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# What ./test.sh runs beside the normal tree's tests: builds the sanitizer tree, then runs its
# tests and its fuzz targets at the same time, as the tests mostly wait on the line and the fuzz
# targets keep the processors busy. The build's output goes to BUILD_LOG, the tests' and fuzz
# targets' to standard output.
# Usage: tools/sanitizer-tree.sh TIMES_LOG BUILD_LOG FUZZ_SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
times_log=$1
build_log=$2
fuzz_seconds=$3
timed() {
    tools/stage-times.sh "$times_log" "$@"
}

if ! timed "build: build-asan" tools/build.sh build-asan >"$build_log" 2>&1; then
    tail -n 50 "$build_log"
    exit 1
fi

fuzz_log=build-asan/fuzz-run.log
timed "fuzz, ${fuzz_seconds} s each" tools/fuzz.sh "$fuzz_seconds" >"$fuzz_log" 2>&1 &
fuzz=$!

status=0
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    timed "test: build-asan" ctest --test-dir build-asan --output-on-failure \
    --parallel "$(nproc)" --timeout 600 || status=$?

wait "$fuzz" || status=$?
cat "$fuzz_log"
exit "$status"
