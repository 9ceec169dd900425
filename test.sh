#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: once in a normal build, once built
# by clang with AddressSanitizer and UndefinedBehaviorSanitizer, whose tree also builds the fuzz
# targets, each of which then runs for a while; builds the console without the pseudo-terminal
# server; and checks the desktop entry, the metadata, the manual pages and the Debian package.
# Ends with the wall and processor time of every stage (tools/stage-times.sh).
set -euo pipefail
cd "$(dirname "$0")"
mkdir -p build
times_log=build/stage-times.txt
: >"$times_log"
timed() {
    tools/stage-times.sh "$times_log" "$@"
}
# On an early end, the stages so far.
trap 'tools/stage-times.sh "$times_log"' EXIT

timed "install what is missing" tools/ensure-deps.sh cmake make g++ pkg-config ccache \
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-declarative-dev qt6-charts-dev \
    libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins libqt6svg6 clang \
    libclang-rt-14-dev help2man man-db groff-base bash-completion desktop-file-utils appstream \
    lintian dpkg-dev fakeroot file

export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DROVA_FUZZ_SECONDS:-20}

# Counts what passed, for the summary line at the end.
passed=0
count_ctest() {
    passed=$((passed + $(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$1" | tail -n 1)))
}
count_checks() {
    passed=$((passed + $(grep -c '^check: .* ok$' "$1" || true)))
}

echo "== build"
timed "build: build" tools/build.sh build

# The other trees build, and their tests and fuzz targets run, beside the normal tree's tests
# and checks, which mostly wait on the line or on the disk.
other_trees_log=build/other-trees.log
setsid tools/other-trees.sh "$times_log" build/other-builds.log "$fuzz_seconds" \
    >"$other_trees_log" 2>&1 &
other_trees=$!
# Its own process group, so that an early end of this script stops all of it.
trap 'kill -- "-$other_trees" 2>/dev/null || true; tools/stage-times.sh "$times_log"' EXIT

echo "== test"
timed "test: build" ctest --test-dir build --output-on-failure --parallel "$(nproc)" \
    --timeout 300 2>&1 | tee build/ctest.log
count_ctest build/ctest.log

echo "== package checks"
timed "package checks" tools/package-check.sh build 2>&1 | tee build/package-checks.log
count_checks build/package-checks.log
# Installs and purges the package on this system (as root or with sudo); DROVA_INSTALL_CHECK=0
# leaves the system alone.
if [ "${DROVA_INSTALL_CHECK:-1}" = 1 ]; then
    status=0
    timed "install check" tools/install-check.sh "$(cat build/package-path.txt)" 2>&1 \
        | tee build/install-check.log || status=${PIPESTATUS[0]}
    # 77: the package is installed already and was left alone.
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
    count_checks build/install-check.log
fi

echo "== the console without pseudo-terminals, and the sanitizer tree: tests, fuzz ${fuzz_seconds}s each"
status=0
wait "$other_trees" || status=$?
trap 'tools/stage-times.sh "$times_log"' EXIT
cat "$other_trees_log"
[ "$status" -eq 0 ] || exit "$status"
count_ctest "$other_trees_log"
fuzzers=$(find build-asan/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)

trap - EXIT
echo "== stages"
tools/stage-times.sh "$times_log"
echo "tests: $((passed + fuzzers)) passed, 0 failed"
