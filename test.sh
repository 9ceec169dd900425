#!/usr/bin/env bash
# Builds everything and runs the whole test suite headless: once in a normal build, once built
# with AddressSanitizer and UndefinedBehaviorSanitizer, then every fuzz target for a while; and
# checks the desktop entry, the metadata, the manual pages and the Debian package.
set -euo pipefail
cd "$(dirname "$0")"
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    qt6-declarative-dev qt6-charts-dev libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins libqt6svg6 \
    qt6-translations-l10n clang libclang-rt-14-dev
# The network tests start the real ser2net on the loopback.
tools/ensure-deps.sh ser2net
# What the packaging checks use.
tools/ensure-deps.sh help2man man-db groff-base bash-completion desktop-file-utils appstream \
    lintian dpkg-dev fakeroot file

export QT_QPA_PLATFORM=offscreen
fuzz_seconds=${DROVA_FUZZ_SECONDS:-20}
jobs=$(nproc)

# Counts what passed, for the summary line at the end.
passed=0
run_ctest() {
    local log
    log=$(mktemp)
    ctest "$@" --parallel "$jobs" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    passed=$((passed + $(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)))
    rm -f "$log"
    return "$status"
}
count_checks() {
    passed=$((passed + $(grep -c '^check: .* ok$' "$1" || true)))
}

echo "== build"
tools/build.sh build

# The sanitizer and fuzz trees build while the normal tree's tests run: those mostly wait on
# the line. Their output goes to a log that is shown if they fail.
other_builds_log=build/other-builds.log
# The programs are also built without the pseudo-terminal server, as where there are none.
setsid bash -c 'tools/build.sh build-asan -DDROVA_SANITIZE=ON \
    && tools/build.sh build-nopty -DDROVA_PTY_SERVER=OFF -- drova-befehle \
    && tools/fuzz.sh --build-only' \
    >"$other_builds_log" 2>&1 &
other_builds=$!
# Its own process group, so that an early end of this script stops the whole build.
trap 'kill -- "-$other_builds" 2>/dev/null || true' EXIT

echo "== test"
run_ctest --test-dir build --output-on-failure --timeout 300

echo "== package checks"
tools/package-check.sh build 2>&1 | tee build/package-checks.log
count_checks build/package-checks.log
# Installs and purges the package on this system (as root or with sudo); DROVA_INSTALL_CHECK=0
# leaves the system alone.
if [ "${DROVA_INSTALL_CHECK:-1}" = 1 ]; then
    status=0
    tools/install-check.sh "$(cat build/package-path.txt)" 2>&1 | tee build/install-check.log \
        || status=${PIPESTATUS[0]}
    # 77: the package is installed already and was left alone.
    [ "$status" -eq 0 ] || [ "$status" -eq 77 ] || exit "$status"
    count_checks build/install-check.log
fi

echo "== build the sanitizer and fuzz trees"
if ! wait "$other_builds"; then
    tail -n 50 "$other_builds_log" >&2
    exit 1
fi
trap - EXIT

echo "== test with sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
LSAN_OPTIONS=suppressions="$PWD/tools/lsan.supp" \
    run_ctest --test-dir build-asan --output-on-failure --timeout 600

echo "== fuzz, ${fuzz_seconds}s each"
tools/fuzz.sh "$fuzz_seconds"
fuzzers=$(find build-fuzz/fuzz -maxdepth 1 -name 'fuzz_*' -type f -executable | wc -l)

echo "tests: $((passed + fuzzers)) passed, 0 failed"
