#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks what a distribution checks: the desktop entry, the AppStream metadata, every manual
# page and bash completion, and the Debian package built with cpack under lintian. Prints one
# "check: ... ok" line per passed check; exits non-zero at the first failure.
# Usage: tools/package-check.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")

ok() { echo "check: $* ok"; }

for entry in data/*.desktop; do
    desktop-file-validate "$entry"
    ok "desktop-file-validate $(basename "$entry")"
done
for metainfo in "$build"/data/*.metainfo.xml; do
    appstreamcli validate --no-net --pedantic "$metainfo"
    ok "appstreamcli validate $(basename "$metainfo")"
done

for page in "$build"/docs/man/*.1.gz; do
    warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
    if [ -n "$warnings" ]; then
        echo "$warnings" >&2
        exit 1
    fi
    ok "man -l $(basename "$page")"
done

for completion in "$build"/docs/completions/*; do
    program=$(basename "$completion")
    # shellcheck disable=SC1090,SC1091
    bash -c 'source /usr/share/bash-completion/bash_completion && source "$1" && complete -p "$2"' \
        _ "$completion" "$program" >/dev/null
    ok "bash completion $program"
done

rm -f "$build"/*.deb
(cd "$build" && cpack >/dev/null)
deb=$(ls "$build"/*.deb)
# Warnings are listed for the reader; an error fails.
lintian --fail-on error --tag-display-limit 0 "$deb"
ok "lintian $(basename "$deb")"
echo "$deb" >"$build/package-path.txt"
