#!/usr/bin/env bash
# IndexCache.cacheDir of one folder of 10,000 entries into a fresh cache file,
# against the sqlite3 shell inserting the same rows in one transaction into a
# fresh file of the same schema (the shell's start included); the two take
# turns, medians of 9 runs each.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
source "$(dirname "$0")/lib/ratio.sh"
reps=9
ninja -C "$build" bench_index_cache >/dev/null
bench="$build/bench/bench_index_cache"

"$bench" sql "$work/rows.sql" 10000
schema="CREATE TABLE IF NOT EXISTS file_index (device_serial TEXT NOT NULL, parent_path TEXT NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, is_dir INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, indexed_at INTEGER NOT NULL, PRIMARY KEY (device_serial, path)); CREATE INDEX IF NOT EXISTS idx_parent ON file_index(device_serial, parent_path);"

ours() { "$bench" write "$work" 10000 1 | awk '/^median_ms/ { print $2 }'; }
shell() {
    rm -f "$work/shell.db"
    sqlite3 "$work/shell.db" "$schema"
    wall_ms sqlite3 "$work/shell.db" <"$work/rows.sql"
}
by_turns "$reps" ours shell
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
shell_median=$(printf '%s\n' "${theirs_ms[@]}" | median)
rows=$(sqlite3 "$work/shell.db" "SELECT COUNT(*) FROM file_index")

echo "cacheDir: ${ours_median} ms; sqlite3 shell, the same $rows rows in one transaction: ${shell_median} ms (medians of $reps)"
ratio_line index-cache-write "$ours_median" "$shell_median" 0.5
