#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Writes a bash completion for a program from the options its --help lists: every option is
# offered, and after an option whose value names a file or path, the file names.
# Usage: completion.sh PROGRAM NAME OUTPUT
set -euo pipefail
program=$1 name=$2 output=$3

option_line='^[[:space:]]+(-[A-Za-z0-9], )?(--[A-Za-z0-9][-A-Za-z0-9]*)([ =](<[^>]+>|[A-Z][A-Za-z0-9_=]*))?([[:space:]]|$)'
words=()
values=()
while IFS= read -r line; do
    [[ $line =~ $option_line ]] || continue
    short=${BASH_REMATCH[1]%, }
    long=${BASH_REMATCH[2]}
    value=${BASH_REMATCH[4]}
    [ -n "$short" ] && words+=("$short")
    words+=("$long")
    if [ -n "$value" ]; then
        [ -n "$short" ] && values+=("[$short]='$value'")
        values+=("[$long]='$value'")
    fi
done < <("$program" --help)
if [ ${#words[@]} -eq 0 ]; then
    echo "completion.sh: no options found in '$program --help'" >&2
    exit 1
fi
# Unique in the order of the help, a word may be listed twice.
mapfile -t words < <(printf '%s\n' "${words[@]}" | awk '!seen[$0]++')

function_name=_${name//-/_}
mkdir -p "$(dirname "$output")"
cat >"$output" <<COMPLETION
# bash completion for $name, generated from '$name --help' when it was built.

$function_name()
{
    local cur prev words cword split
    _init_completion -s -n = || return

    local -A values=(${values[*]})
    if [[ -v values[\$prev] ]]; then
        case \${values[\$prev]} in
            *FILE* | *PATH* | *DIR*)
                # A NAME=PATH value: the path after the "=".
                [[ \${values[\$prev]} == *=* ]] && cur=\${cur#*=}
                _filedir
                ;;
        esac
        return
    fi
    \$split && return

    COMPREPLY=(\$(compgen -W '${words[*]}' -- "\$cur"))
} &&
    complete -F $function_name $name
COMPLETION
