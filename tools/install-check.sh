#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian package with apt-get, runs the program and its manual page from the
# installed place, purges the package and checks that nothing of it is left. Needs root (or
# sudo); skips with exit code 77 when the package is installed already, so as not to touch it.
# Usage: tools/install-check.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
package=$(dpkg-deb -f "$deb" Package)
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo -n)
apt_get=("${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -y -qq
    -o DPkg::Lock::Timeout=300)

if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    echo "install check: $package is installed already; skipped" >&2
    exit 77
fi
files=$(mktemp)
trap 'rm -f "$files"' EXIT

"${apt_get[@]}" install "$deb" >/dev/null
dpkg -L "$package" >"$files"
status=0
[ "$(command -v "$package")" = "/usr/bin/$package" ] || { echo "not on PATH in /usr/bin" >&2; status=1; }
"$package" --version | grep -q "^$package " || { echo "--version failed" >&2; status=1; }
# Found by name, rendered by path: a page shown by name may stay in man's cache of formatted
# pages after the package is gone.
page=$(man -w "$package") && [ "$page" = "/usr/share/man/man1/$package.1.gz" ] \
    && MANWIDTH=80 man -l "$page" | grep -q "^NAME" \
    || { echo "man $package failed" >&2; status=1; }

"${apt_get[@]}" purge "$package" >/dev/null
# Left over: a file of the package, or a directory that no other package owns.
while IFS= read -r path; do
    [ -e "$path" ] || continue
    if [ ! -d "$path" ] || ! dpkg-query -S "$path" >/dev/null 2>&1; then
        echo "left after purge: $path" >&2
        status=1
    fi
done <"$files"
[ $status -eq 0 ] && echo "check: install, run and purge $(basename "$deb") ok"
exit $status
