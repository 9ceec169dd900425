#!/usr/bin/env bash
# Installs the build into a scratch prefix and checks that the programs, the desktop entry and
# the icon land where desktops look for them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for file in bin/drova-befehle bin/drova-sim bin/drova-run share/applications/drova-befehle.desktop \
    share/icons/hicolor/scalable/apps/drova-befehle.svg; do
    [ -f "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
grep -q '^Exec=drova-befehle' "$prefix/share/applications/drova-befehle.desktop"
"$prefix/bin/drova-befehle" --version | grep -q '^drova-befehle '
"$prefix/bin/drova-run" --version | grep -q '^drova-run '
echo "install layout ok"
