#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: once in a normal build, once built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    qt6-declarative-dev libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins clang libclang-rt-14-dev

export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DROVA_FUZZ_SECONDS:-20}

# Counts what passed, for the summary line at the end.
passed=0
run_ctest() {
    local log
    log=$(mktemp)
    ctest "$@" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    passed=$((passed + $(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)))
    rm -f "$log"
    return "$status"
}

echo "== build and test"
tools/build.sh build
run_ctest --test-dir build --output-on-failure --timeout 300

echo "== build and test with sanitizers"
tools/build.sh build-asan -DDROVA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    run_ctest --test-dir build-asan --output-on-failure --timeout 600

echo "== fuzz, ${fuzz_seconds}s each"
tools/fuzz.sh "$fuzz_seconds"
fuzzers=$(find build-fuzz/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)

echo "tests: $((passed + fuzzers)) passed, 0 failed"
