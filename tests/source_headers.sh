#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks that every tracked source file opens with the SPDX licence line (after a shebang or a
# doctype) and then a comment on what the file holds; prints each file that does not.
# Usage: tests/source_headers.sh SOURCE_DIR
set -euo pipefail
cd "$1"
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "source_headers: $1 is no git work tree, so there are no tracked files to check"
    exit 77
fi

licence='SPDX-License-Identifier: GPL-3.0-or-later'
failed=0
while IFS= read -r file; do
    case $file in
    bench/results/* | tests/golden/*) continue ;;
    *.cpp | *.h | *.js) spdx="// $licence" comment='// ' ;;
    *.sh | *.py | *.cmake | CMakeLists.txt | */CMakeLists.txt) spdx="# $licence" comment='# ' ;;
    *.html) spdx="<!-- $licence -->" comment='<!-- ' ;;
    *.css) spdx="/* $licence */" comment='/* ' ;;
    *) continue ;;
    esac
    lines=()
    while [ ${#lines[@]} -lt 3 ] && IFS= read -r text; do
        lines+=("$text")
    done <"$file"
    lines+=("" "" "")
    at=0
    case ${lines[0]} in
    '#!'* | '<!DOCTYPE'*) at=1 ;;
    esac
    if [ "${lines[at]}" != "$spdx" ]; then
        echo "$file:$((at + 1)): it does not open with \"$spdx\""
        failed=1
    elif [[ "${lines[at + 1]}" != "$comment"?* ]]; then
        echo "$file:$((at + 2)): no comment on what the file holds after the licence line"
        failed=1
    fi
done < <(git ls-files)
exit $failed
