#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds everything and runs the whole test suite headless: once in a normal build, once built
# by clang with AddressSanitizer and UndefinedBehaviorSanitizer, whose tree also builds the fuzz
# targets, each of which then runs for a while; builds the console without the pseudo-terminal
# server; and checks the desktop entry, the metadata, the manual pages and the Debian package.
# Ends with the wall and processor time of every stage (tools/stage-times.sh).
# ./test.sh --quick builds the normal tree and runs only the tests labelled quick: the check of
# a change while one works on it. ./test.sh alone is the whole gate, and what CI runs.
set -euo pipefail
cd "$(dirname "$0")"
quick=0
case "${1:-}" in
--quick) quick=1 ;;
"") ;;
*)
    echo "Usage: ./test.sh [--quick]" >&2
    exit 2
    ;;
esac
mkdir -p build
times_log=build/stage-times.txt
: >"$times_log"
timed() {
    tools/stage-times.sh "$times_log" "$@"
}
# On an early end, the stages so far.
trap 'tools/stage-times.sh "$times_log"' EXIT

# The network tests start the real ser2net on the loopback, and the station view's page is
# tested in headless Chromium through Selenium; the records' tests start a PostgreSQL server of
# their own and read what they wrote with sqlite3 and psql; the rest of the last lines is what the
# packaging checks use.
timed "install what is missing" tools/ensure-deps.sh cmake make g++ pkg-config ccache lld \
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-declarative-dev qt6-charts-dev \
    qt6-httpserver-dev qt6-websockets-dev \
    libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins libqt6svg6 qt6-translations-l10n \
    libqt6sql6-sqlite libqt6sql6-psql postgresql sqlite3 \
    clang libclang-rt-14-dev ser2net chromium chromium-driver python3-selenium \
    help2man man-db groff-base bash-completion desktop-file-utils appstream \
    lintian dpkg-dev fakeroot file perl

export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DROVA_FUZZ_SECONDS:-20}

if [ "$quick" = 1 ]; then
    echo "== build"
    timed "build: build" tools/build.sh build
    echo "== quick tests"
    timed "test: quick" ctest --test-dir build --output-on-failure --parallel "$(nproc)" \
        --timeout 300 -L quick
    exit 0
fi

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

# The sanitizer tree builds, and its tests and fuzz targets run, beside the normal tree's tests
# and checks, which mostly wait on the line or on the disk.
sanitizer_log=build/sanitizer-tree.log
setsid tools/sanitizer-tree.sh "$times_log" build/sanitizer-build.log "$fuzz_seconds" \
    >"$sanitizer_log" 2>&1 &
sanitizer=$!
# Its own process group, so that an early end of this script stops all of it.
trap 'kill -- "-$sanitizer" 2>/dev/null || true; tools/stage-times.sh "$times_log"' EXIT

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

# The console as it is built where there are no pseudo-terminals; ccache has all of it but the
# two files that read the option from the normal tree.
echo "== build without the pseudo-terminal server"
timed "build: build-nopty" tools/build.sh build-nopty -- drova-befehle >build/nopty-build.log 2>&1 \
    || { tail -n 50 build/nopty-build.log >&2; exit 1; }

echo "== the sanitizer tree: tests, and fuzz ${fuzz_seconds}s each"
status=0
wait "$sanitizer" || status=$?
trap 'tools/stage-times.sh "$times_log"' EXIT
cat "$sanitizer_log"
[ "$status" -eq 0 ] || exit "$status"
count_ctest "$sanitizer_log"
fuzz_counts=$(sed -n 's/^fuzz: \([0-9]*\) run for .*, \([0-9]*\) unchanged since a clean run$/\1 \2/p' \
    "$sanitizer_log" | tail -n 1)
read -r fuzzed unchanged <<<"${fuzz_counts:-0 0}"

trap - EXIT
echo "== stages"
tools/stage-times.sh "$times_log"
echo "tests: $((passed + fuzzed)) passed, 0 failed"
if [ "$unchanged" -gt 0 ]; then
    echo "fuzz targets unchanged since their clean run in build-asan/, not run again:" \
        "$unchanged (DROVA_FUZZ_ALL=1 runs them)"
fi
