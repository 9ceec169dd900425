#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: once in a normal build, once built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    libgl-dev fonts-liberation2 qt6-qpa-plugins clang libclang-rt-14-dev

export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DROVA_FUZZ_SECONDS:-20}

echo "== build and test"
tools/build.sh build
ctest --test-dir build --output-on-failure --timeout 300

echo "== build and test with sanitizers"
tools/build.sh build-asan -DDROVA_SANITIZE=ON
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    ctest --test-dir build-asan --output-on-failure --timeout 600

echo "== fuzz, ${fuzz_seconds}s each"
tools/fuzz.sh "$fuzz_seconds"
