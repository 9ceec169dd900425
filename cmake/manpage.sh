#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a program's manual page with help2man from its --help and --version and the
# hand-written sections. A program without --version gets the project's version.
# Usage: manpage.sh HELP2MAN PROGRAM SECTIONS VERSION OUTPUT
set -euo pipefail
help2man=$1 program=$2 sections=$3 version=$4 output=$5
version_args=()
if ! "$program" --version >/dev/null 2>&1; then
    echo "manpage.sh: $(basename "$program") has no --version; using $version" >&2
    version_args=(--version-string="$version")
fi
mkdir -p "$(dirname "$output")"
"$help2man" --no-info --section=1 --include="$sections" "${version_args[@]}" \
    --output="$output" "$program"
