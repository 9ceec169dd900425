#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds in Release, runs every benchmark of the project and prints one table of figures
# against their goals. Takes about twelve minutes after the build (the continuous-mode rate alone
# runs 200 s, the whole console on an X server two minutes, the talking device 60 s).
# Usage: bench/run.sh                 the table of every benchmark
#        bench/run.sh --long [SEED]   the chaos soak for an hour (DROVA_SOAK_SECONDS to change it),
#                                     its figures and the books' rules; exit code 1 when one broke
set -euo pipefail
cd "$(dirname "$0")/.."
long=0
if [ "${1:-}" = --long ]; then
    long=1
    seed=${2:-}
fi
tools/ensure-deps.sh cmake make g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-serialport-dev \
    qt6-declarative-dev qt6-charts-dev qt6-httpserver-dev qt6-websockets-dev libgl-dev fonts-liberation2 fonts-symbola qt6-qpa-plugins xvfb xauth \
    qt6-translations-l10n >&2
tools/ensure-deps.sh ser2net >&2
# The records' benchmark starts a PostgreSQL server of its own.
tools/ensure-deps.sh libqt6sql6-sqlite libqt6sql6-psql postgresql >&2

if [ ! -f build-release/CMakeCache.txt ]; then
    cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
bin=build-release/bench
value() { sed -n "s/^$1: *//p" "$out" | head -n 1; }
row() { printf '| %s | %s | %s |\n' "$1" "$2" "$3"; }

if [ "$long" = 1 ]; then
    cmake --build build-release --parallel "$(nproc)" --target chaos_soak >/dev/null
    seconds=${DROVA_SOAK_SECONDS:-3600}
    out=$(mktemp)
    trap 'rm -f "$out"' EXIT
    echo "every fault of the line at once for $seconds s..." >&2
    status=0
    "$bin/chaos_soak" --seconds "$seconds" ${seed:+--seed "$seed"} | tee "$out" >&2 \
        || status=${PIPESTATUS[0]}
    echo "Machine: $(nproc) cores, load average $(cut -d ' ' -f 1-3 /proc/loadavg) at the end"
    echo
    row "Chaos soak, seed $(value chaos_seed)" "Measured" "Goal"
    row "---" "---" "---"
    row "Wall time" "$(value chaos_seconds) s" ""
    row "Exchanges" "$(value chaos_exchanges)" ""
    row "... vectors sent" "$(value chaos_vectors_sent)" ""
    row "Faults switched" "$(value chaos_faults_switched)" "every few hundred ms"
    row "Losses of the line, returns" "$(value chaos_losses), $(value chaos_returns)" "every loss returns"
    row "Line back to port open again, median, worst" "$(value chaos_return_median_ms) ms, $(value chaos_return_worst_ms) ms" "under 1 s"
    row "Resident memory growth from the first minute to the end" "$(value chaos_resident_growth_kib) KiB" "under 1 MiB"
    row "Processor share during the drops" "$(value chaos_drop_cpu_percent) %" "under 1 %"
    row "Rules of the books held" "$(value chaos_invariants_held)" "all"
    grep '^invariant: .*BROKEN' "$out" || true
    exit "$status"
fi

cmake --build build-release --parallel "$(nproc)" >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT

echo "running the exchange benchmark..." >&2
"$bin/bench_exchange" >>"$out"
echo "pulling and returning the device, then 60 s of a talking device..." >&2
"$bin/bench_device_loss" >>"$out"
echo "measuring the simulator's line pace..." >&2
"$bin/bench_line_pace" >>"$out"
echo "timing the status exchange and the paced stream through ser2net..." >&2
"$bin/bench_network" >>"$out"
echo "measuring start-up..." >&2
QT_QPA_PLATFORM=offscreen "$bin/bench_startup" 2>/dev/null >>"$out"
if command -v xvfb-run >/dev/null; then
    xvfb-run -a env QT_QPA_PLATFORM=xcb "$bin/bench_startup" 2>/dev/null >>"$out" || true
fi
echo "filling the traffic list..." >&2
"$bin/bench_traffic" 2>/dev/null >>"$out"
if command -v xvfb-run >/dev/null; then
    echo "the whole console on an X server: idle, then streaming with Verlauf closed and open (2 min)..." >&2
    xvfb-run -a env QT_QPA_PLATFORM=xcb "$bin/bench_console" idle 2>/dev/null >>"$out" || true
    xvfb-run -a env QT_QPA_PLATFORM=xcb "$bin/bench_console" stream 2>/dev/null >>"$out" || true
fi
echo "the bench console: Escape to \"@S\" on the line 100 times, a log of a million lines opened..." >&2
QT_QPA_PLATFORM=offscreen "$bin/bench_emergency_stop" -n 100 2>/dev/null >>"$out"
QT_QPA_PLATFORM=offscreen "$bin/bench_log_open" -n 1000000 2>/dev/null >>"$out"
echo "running the continuous mode for 2000 vectors (200 s)..." >&2
"$bin/soak_continuous" -n 2000 -k 1000000 -p 0 \
    | sed -n 's/^achieved rate: *\([0-9.]*\) vectors.*/continuous_vectors_per_second: \1/p' >>"$out"
echo "streaming vectors at the pace of the acknowledgments..." >&2
"$bin/stream_simulator" -n 1000 --pace ack --memory 99 --rate 1000 --label stream_line >>"$out"
"$bin/stream_simulator" -n 10000 --pace ack --memory 99 --rate 1000 --line-rate 0 \
    --label stream_unpaced >>"$out"
echo "drova-run beside the console: streams, and a device pulled and plugged back..." >&2
QT_QPA_PLATFORM=offscreen "$bin/bench_run" -n 1000 --drova-run build-release/src/programs/drova-run/drova-run \
    --drova-sim build-release/src/programs/drova-sim/drova-sim 2>/dev/null >>"$out"
echo "drova-run on one unit and on four at once (about a minute)..." >&2
"$bin/bench_units" -n 500 --repeats 3 --drova-run build-release/src/programs/drova-run/drova-run >>"$out"
echo "keeping records in SQLite and in a local PostgreSQL server (about two minutes)..." >&2
"$bin/bench_records" --records 100000 --writes 200 --drova-run build-release/src/programs/drova-run/drova-run \
    >>"$out"
echo "the station view: measurements to a page, the idle server, 1,000 pages (about a minute)..." >&2
"$bin/bench_station" -n 1000 --warm-up 1000 --pages 1000 >>"$out"
"$bin/bench_station" -n 10 --warm-up 200 --pages 1000 | sed 's/^station_/station_first_/' >>"$out"
echo "drova-run on four units with and without --serve, three pages connected (about a minute)..." >&2
"$bin/bench_station_run" -n 300 --repeats 5 --pages 3 \
    --drova-run build-release/src/programs/drova-run/drova-run >>"$out"

echo "Machine: $(nproc) cores, $(awk '/MemTotal/ {printf "%.0f GiB", $2/1048576}' /proc/meminfo)," \
    "$(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1), $(uname -sr)"
echo
row "Figure" "Measured" "Goal"
row "---" "---" "---"
row "Processor time of a 3 s silent wait" "$(value silent_wait_cpu_percent_of_core) % of a core" "under 1 %"
row "... the same wait polling without pause (reference)" "$(value spinning_wait_cpu_percent_of_core) % of a core" ""
row "Final CR to end of wait, median (1,000 exchanges)" "$(value reply_end_console_median_ms) ms" "under 1 ms"
row "Final CR to end of wait, 99th percentile" "$(value reply_end_console_p99_ms) ms" "under 5 ms"
row "... plain poll/read loop in C, median (floor)" "$(value reply_end_floor_median_ms) ms" ""
row "... plain poll/read loop in C, 99th percentile" "$(value reply_end_floor_p99_ms) ms" ""
row "Simulator line pace: 21-byte vector and its 3-byte acknowledgment at 19200 baud, median (200)" "$(value line_pace_median_ms) ms" "$(value line_pace_computed_ms) ms computed"
row "... 99th percentile" "$(value line_pace_p99_ms) ms" ""
row "Continuous mode, peer acknowledging at once" "$(value continuous_vectors_per_second) vectors/s" "at least 9.9 of 10"
# A 21-byte vector and a 3-byte acknowledgment, 10 bits a byte at 19200 baud: 12.5 ms.
ceiling=$(awk 'BEGIN { printf "%.1f", 19200 / ((21 + 3) * 10) }')
row "Acknowledgment-paced stream, simulator at 19200 baud" "$(value stream_line_vectors_per_second) vectors/s ($(awk -v v="$(value stream_line_vectors_per_second)" -v c="$ceiling" 'BEGIN { printf "%.2f", v / c }') of the ceiling of $ceiling)" "at least 0.9 of the ceiling"
row "... line pace off (bound by the simulator's 1000 moves/s)" "$(value stream_unpaced_vectors_per_second) vectors/s" ""
row "... console's processor time per vector, line pace off" "$(value stream_unpaced_cpu_us_per_vector) µs" ""
added() { awk -v a="$(value "$1")" -v b="$(value "$2")" 'BEGIN { printf "%+.3f", a - b }'; }
row "Status exchange, pseudo-terminal, line pace off, median (1,000)" "$(value network_rtt_pty_median_ms) ms" ""
row "... 99th percentile" "$(value network_rtt_pty_p99_ms) ms" ""
row "... through ser2net on the loopback, RFC 2217, median" "$(value network_rtt_rfc2217_median_ms) ms ($(added network_rtt_rfc2217_median_ms network_rtt_pty_median_ms) ms)" "under 1 ms added"
row "... through ser2net, RFC 2217, 99th percentile" "$(value network_rtt_rfc2217_p99_ms) ms" ""
row "... through ser2net, raw TCP, median" "$(value network_rtt_raw_median_ms) ms ($(added network_rtt_raw_median_ms network_rtt_pty_median_ms) ms)" "under 1 ms added"
row "... through ser2net, raw TCP, 99th percentile" "$(value network_rtt_raw_p99_ms) ms" ""
row "... through ser2net left at its defaults (chardelay, Nagle), RFC 2217, median" "$(value network_rtt_rfc2217_defaults_median_ms) ms" ""
share() { awk -v v="$(value "$1")" -v c="$ceiling" 'BEGIN { printf "%.2f", v / c }'; }
row "Acknowledgment-paced stream at 19200 baud, pseudo-terminal, same run (1,000 vectors)" "$(value network_stream_pty_vectors_per_second) vectors/s ($(share network_stream_pty_vectors_per_second) of the ceiling of $ceiling)" "at least 0.9 of the ceiling"
row "... through ser2net, RFC 2217" "$(value network_stream_rfc2217_vectors_per_second) vectors/s ($(share network_stream_rfc2217_vectors_per_second) of the ceiling of $ceiling)" "at least 0.9 of the ceiling"
row "... through ser2net with Nagle on (no nodelay)" "$(value network_stream_rfc2217_nagle_vectors_per_second) vectors/s ($(share network_stream_rfc2217_nagle_vectors_per_second) of the ceiling)" ""
row "... through ser2net left at its defaults (chardelay, Nagle)" "$(value network_stream_rfc2217_defaults_vectors_per_second) vectors/s ($(share network_stream_rfc2217_defaults_vectors_per_second) of the ceiling)" ""
row "drova-run's processor time per vector, acknowledgment-paced stream against drova-sim on a pseudo-terminal" "$(value run_stream_cpu_us_per_vector) µs ($(value run_stream_ratio) of the console's)" "at most 1.5 of the console's"
row "... the console's, its window offscreen" "$(value run_stream_console_cpu_us_per_vector) µs" ""
row "... drova-run with --simulate (the simulator in the same process)" "$(value run_simulate_cpu_us_per_vector) µs ($(value run_simulate_ratio) of the console's)" "at most 1.5 of the console's"
row "... the console with the simulator in the same process" "$(value run_simulate_console_cpu_us_per_vector) µs" ""
row "drova-run --unit, acknowledgment-paced stream of 500 vectors a unit, each unit with its own simulated controller at 19200 baud: wall time of 4 units over 1 unit (median of 3)" "$(value units_wall_ratio) ($(value units_four_wall_s) s over $(value units_one_wall_s) s; load average $(value units_load_before) before, $(value units_load_after) after)" "at most 1.25 on two cores"
row "... processor time per exchange, 1 unit" "$(value units_one_cpu_us_per_exchange) µs" ""
row "... processor time per exchange, 4 units at once" "$(value units_four_cpu_us_per_exchange) µs ($(value units_cpu_ratio) of 1 unit's)" "the same within 20 %"
for kind in sqlite postgresql; do
    case $kind in
    sqlite) name="SQLite (a file on the disk, synced at each commit)" goal="at most 5 ms" ;;
    postgresql) name="a local PostgreSQL server (syncing its commits)" goal="at most 20 ms" ;;
    esac
    row "Keeping a unit's record (13 measurements) in $name: opening the database at the run's start and writing the record, medians of 20 and 200" "$(value records_${kind}_added_ms) ms ($(value records_${kind}_open_median_ms) ms + $(value records_${kind}_put_median_ms) ms)" "$goal"
    row "... writing the record, 99th percentile" "$(value records_${kind}_put_p99_ms) ms" ""
    row "... drova-run --history of one unit among $(value records_${kind}_history_records) records, the whole program, median of 20" "$(value records_${kind}_history_program_median_ms) ms" "under 50 ms"
    row "... the history through the library, its connection included" "$(value records_${kind}_history_library_median_ms) ms" ""
    row "... ten writers at once, each record given twice: records kept of those written, distinct" "$(value records_${kind}_writers_kept) of $(value records_${kind}_writers_written), $(value records_${kind}_writers_distinct) distinct, $(value records_${kind}_writers_failed) failed ($(value records_${kind}_writers_records_per_second) records/s)" "nothing lost, none twice"
done
row "Station view: a measurement from a unit's thread to a connected page (WebSocket), median of 1,000" "$(value station_measurement_median_ms) ms" ""
row "... 99th percentile" "$(value station_measurement_p99_ms) ms" "under 100 ms"
row "Station view idle with three pages connected, its own process, 10 s" "$(value station_idle_cpu_percent_of_core) % of a core" "under 0.5 %"
row "Station view: resident memory growth of its process over 1,000 pages connecting and leaving (after 1,000 before)" "$(value station_pages_resident_growth_kib) KiB" "under 1 MiB"
row "... the same over its first 1,000 pages (after 200), heap still growing to its working size" "$(value station_first_pages_resident_growth_kib) KiB" ""
row "drova-run --serve, four simulated units at 19200 baud taking 300 measurements each, three pages (WebSocket clients) connected: the run's wall time over the same run without --serve (median of 5, in turns)" "$(value station_run_ratio) ($(value station_run_served_s) s over $(value station_run_plain_s) s, $(value station_run_messages_per_page) messages a page)" "at most 1.05"
row "Device back to portOpen() true in a script, during waitPortOpen, median of 10" "$(value run_return_sleep_median_ms) ms" "under 1 s"
row "... worst of 10" "$(value run_return_sleep_worst_ms) ms" "under 1 s"
row "Device back to portOpen() true in a script sending command after command, median of 10" "$(value run_return_commands_median_ms) ms" "under 1 s"
row "... worst of 10" "$(value run_return_commands_worst_ms) ms" "under 1 s"
row "Start-up to first paint, offscreen (median of 10)" "$(value startup_offscreen_first_paint_median_ms) ms" "under 300 ms"
row "Resident memory after start, offscreen" "$(value startup_offscreen_resident_mib) MiB" "under 60 MiB"
if [ -n "$(value startup_xcb_first_paint_median_ms)" ]; then
    row "Start-up to first paint, X server (Xvfb, median of 10)" "$(value startup_xcb_first_paint_median_ms) ms" "under 300 ms"
    row "Resident memory after start, X server" "$(value startup_xcb_resident_mib) MiB" "under 60 MiB"
fi
for state in wait continuous polling idle; do
    row "Processor share in the 5 s after a loss ($state)" "$(value loss_${state}_cpu_percent_of_core) % of a core" "under 1 %"
done
row "Device back to port reopened, median of 10" "$(value return_reopen_median_ms) ms" "under 1 s"
row "Device back to port reopened, worst of 10" "$(value return_reopen_worst_ms) ms" "under 1 s"
row "Device missing when the port was opened, coming to port open, median of 10" "$(value missing_open_median_ms) ms" "under 1 s"
row "... worst of 10" "$(value missing_open_worst_ms) ms" "under 1 s"
row "Resident memory growth over 60 s of a device talking to the idle console" "$(value talk_rss_growth_kib) KiB" "under 256 KiB"
for n in 100 1000 10000; do
    row "Processor time of $n exchanges" "$(value exchanges_${n}_cpu_ms) ms ($(value exchanges_${n}_cpu_us_each) µs each)" "linear in N"
    row "... resident memory growth over them" "$(value exchanges_${n}_max_rss_growth_kib) KiB" "none"
done
row "Adding a row to the traffic list, \"Verlauf\" shown, filling it to 100,000 (batches of $(value traffic_batch_rows) rows, as at 1,000 vectors/s)" "$(value traffic_add_row_us) µs" "under 20 µs"
row "... the list full, the oldest rows falling off" "$(value traffic_add_row_full_us) µs" "under 20 µs"
row "... a batch of one exchange's rows, the list full (at most 5 batches a second)" "$(value traffic_small_batch_full_ms) ms" "under 2 ms"
row "Resident memory, console and \"Verlauf\" with 100,000 rows, offscreen" "$(value traffic_resident_mib) MiB" "under 60 MiB"
row "Escape during a reply wait to \"@S\" CR on the line, pseudo-terminal, median ($(value emergency_stop_tries) tries)" "$(value emergency_stop_median_ms) ms" ""
row "... 99th percentile" "$(value emergency_stop_p99_ms) ms" "at most 100 ms"
row "Opening a wire log of $(value log_open_lines) lines in \"Verlauf\" ($(value log_open_rows) rows), to the list, statistics and chart shown" "$(value log_open_seconds) s ($(value log_open_cpu_seconds) s of processor time)" "at most 3 s"
row "... the process's most resident memory" "$(value log_open_peak_mib) MiB" "at most 300 MB"
row "... the longest the window went without answering while it read" "$(value log_open_longest_unanswered_ms) ms" ""
if [ -n "$(value idle_ack_cpu_percent_of_core)" ]; then
    row "Processor share of the idle console with --continuous-pace ack, X server (10 s)" "$(value idle_ack_cpu_percent_of_core) % of a core" "under 1 %"
fi
if [ -n "$(value console_traffic_resident_mib)" ]; then
    row "Acknowledgment-paced stream of the console, line pace off, \"Verlauf\" closed, X server" "$(value stream_verlauf_closed_vectors_per_second) vectors/s" ""
    row "... \"Verlauf\" open, in turns with closed in the same run" "$(value stream_verlauf_open_vectors_per_second) vectors/s ($(value stream_verlauf_open_to_closed) of closed)" "at least 0.95 of closed"
    row "Resident memory, the whole console with \"Verlauf\" and its $(value console_traffic_rows) rows, X server (Xvfb)" "$(value console_traffic_resident_mib) MiB" "under 60 MiB"
fi
