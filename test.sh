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
jobs=$(nproc)

# Counts what passed, for the summary line at the end.
passed=0
run_ctest() {
    local tree=$1
    shift
    timed "test: $tree" ctest --test-dir "$tree" --output-on-failure --parallel "$jobs" "$@" 2>&1 \
        | tee "$tree/ctest.log"
    passed=$((passed + $(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$tree/ctest.log" \
        | tail -n 1)))
}
count_checks() {
    passed=$((passed + $(grep -c '^check: .* ok$' "$1" || true)))
}

echo "== build"
timed "build: build" tools/build.sh build

# The other trees build while the normal tree's tests run: those mostly wait on the line. Their
# output goes to a log that is shown if they fail. The console without the pseudo-terminal
# server comes first: it compiles little, as ccache has the rest from the normal tree.
other_builds_log=build/other-builds.log
setsid bash -c 'tools/stage-times.sh "$1" "build: build-nopty (beside)" \
        tools/build.sh build-nopty -- drova-befehle \
    && tools/stage-times.sh "$1" "build: build-asan (beside)" tools/build.sh build-asan' \
    _ "$times_log" >"$other_builds_log" 2>&1 &
other_builds=$!
# Its own process group, so that an early end of this script stops the whole build.
trap 'kill -- "-$other_builds" 2>/dev/null || true; tools/stage-times.sh "$times_log"' EXIT

echo "== test"
run_ctest build --timeout 300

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

echo "== build the other trees"
if ! wait "$other_builds"; then
    tail -n 50 "$other_builds_log" >&2
    exit 1
fi
trap 'tools/stage-times.sh "$times_log"' EXIT

echo "== test with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    run_ctest build-asan --timeout 600

echo "== fuzz, ${fuzz_seconds}s each"
timed "fuzz" tools/fuzz.sh "$fuzz_seconds"
fuzzers=$(find build-asan/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)

trap - EXIT
echo "== stages"
tools/stage-times.sh "$times_log"
echo "tests: $((passed + fuzzers)) passed, 0 failed"
