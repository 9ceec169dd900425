#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that the programs, their manual pages and
# completions, the desktop entry, the metadata and the icon land where desktops look for them.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
id=de.drova.befehle
for file in bin/drova-befehle bin/drova-sim \
    share/man/man1/drova-befehle.1.gz share/man/man1/drova-sim.1.gz \
    share/bash-completion/completions/drova-befehle share/bash-completion/completions/drova-sim \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
    share/icons/hicolor/scalable/apps/drova-befehle.svg \
    share/doc/drova-befehle/copyright share/doc/drova-befehle/changelog.gz; do
    [ -f "$prefix/$file" ] || { echo "missing after install: $file" >&2; exit 1; }
done
grep -qx 'Exec=drova-befehle' "$prefix/share/applications/$id.desktop"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$prefix/share/metainfo/$id.metainfo.xml"
"$prefix/bin/drova-befehle" --version | grep -q '^drova-befehle '
# Every installed program has its manual page and its completion.
for program in "$prefix"/bin/*; do
    name=$(basename "$program")
    [ -f "$prefix/share/man/man1/$name.1.gz" ] || { echo "no manual page: $name" >&2; exit 1; }
    [ -f "$prefix/share/bash-completion/completions/$name" ] \
        || { echo "no completion: $name" >&2; exit 1; }
    grep -q "<binary>$name</binary>" "$prefix/share/metainfo/$id.metainfo.xml" \
        || { echo "not in the metadata's provides: $name" >&2; exit 1; }
done
echo "install layout ok"
