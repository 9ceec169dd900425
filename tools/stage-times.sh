#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Notes the wall time, processor time and load of the stages of a run, and prints them as a
# table, so that the next slowdown shows where it is.
# Usage: tools/stage-times.sh LOG NAME COMMAND...   runs COMMAND, adds its line to LOG and
#                                                   exits with COMMAND's status
#        tools/stage-times.sh LOG                   prints LOG as a table
set -uo pipefail
log=$1
shift

if [ $# -eq 0 ]; then
    [ -s "$log" ] || exit 0
    # Sorted by start; "began" counts from the start of the first stage.
    sort -t $'\t' -k2,2n "$log" | awk -F '\t' '
        function clock(s) { return sprintf("%d:%04.1f", int(s / 60), s - 60 * int(s / 60)) }
        NR == 1 { first = $2 }
        { rows[NR] = $0; if ($3 > last) last = $3 }
        END {
            printf "%-34s %8s %8s %8s %6s\n", "stage", "began", "wall", "cpu s", "load"
            for (i = 1; i <= NR; i++) {
                split(rows[i], f, "\t")
                printf "%-34s %8s %8s %8.0f %6s%s\n", f[1], clock(f[2] - first), \
                    clock(f[3] - f[2]), f[4], f[5], (f[6] == 0 ? "" : "  FAILED")
            }
            printf "%-34s %8s %8s\n", "whole run", "", clock(last - first)
        }'
    exit 0
fi

name=$1
shift
start=$(date +%s.%N)
"$@"
status=$?
end=$(date +%s.%N)
# The processor time of the command and everything it started: this shell's children's times,
# read in this shell (a subshell would have its own).
times_file=$(mktemp)
times >"$times_file"
cpu=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
                     print u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$times_file")
rm -f "$times_file"
load=$(cut -d ' ' -f 1 /proc/loadavg 2>/dev/null || echo -)
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$start" "$end" "$cpu" "$load" "$status" >>"$log"
exit "$status"
