#!/usr/bin/env bash
# IndexCache.readDir of one cached folder of 10,000 entries (rows to sorted
# entries), against the sqlite3 shell selecting the same columns of the same
# rows from the same file (the shell's start included); the two take turns,
# medians of 9 runs each.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
source "$(dirname "$0")/lib/ratio.sh"
reps=9
ninja -C "$build" bench_index_cache >/dev/null
bench="$build/bench/bench_index_cache"

# Each run of ours writes the cache file afresh and reads it once untimed first.
ours() { "$bench" read "$work" 10000 1 | awk '/^median_ms/ { print $2 }'; }
ours >/dev/null
select="SELECT name, path, is_dir, size, mtime FROM file_index WHERE device_serial = 'adb:R58M123ABC' AND parent_path = '/sdcard/DCIM/Camera/'"
shell() { wall_ms sqlite3 "$work/bench_index.db" "$select"; }
rows=$(sqlite3 "$work/bench_index.db" "$select" | wc -l)
[ "$rows" = 10000 ] || { echo "the sqlite3 shell read $rows rows" >&2; exit 1; }
by_turns "$reps" ours shell
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
shell_median=$(printf '%s\n' "${theirs_ms[@]}" | median)

echo "readDir of $rows rows: ${ours_median} ms; sqlite3 shell selecting them: ${shell_median} ms (medians of $reps)"
ratio_line index-cache-read "$ours_median" "$shell_median" 1.0
