#!/usr/bin/env bash
# IndexCache.cacheDir of one folder of 10,000 entries into a fresh cache file,
# beside the sqlite3 shell inserting the same rows in one transaction into a
# fresh file of the same schema; medians of several repetitions.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
reps=9
ninja -C "$build" bench_index_cache >/dev/null
bench="$build/bench/bench_index_cache"

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

result=$("$bench" write "$work" 10000 "$reps")
ours=$(awk '/^median_ms/ { print $2 }' <<<"$result")
ours_cpu=$(awk '/^median_cpu_ms/ { print $2 }' <<<"$result")

"$bench" sql "$work/rows.sql" 10000
schema="CREATE TABLE IF NOT EXISTS file_index (device_serial TEXT NOT NULL, parent_path TEXT NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, is_dir INTEGER NOT NULL, size INTEGER NOT NULL, mtime INTEGER NOT NULL, indexed_at INTEGER NOT NULL, PRIMARY KEY (device_serial, path)); CREATE INDEX IF NOT EXISTS idx_parent ON file_index(device_serial, parent_path);"
shell=$(for _ in $(seq "$reps"); do
    rm -f "$work/shell.db"
    sqlite3 "$work/shell.db" "$schema"
    start=$(date +%s%N)
    sqlite3 "$work/shell.db" <"$work/rows.sql"
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e6 }'
done | median)
rows=$(sqlite3 "$work/shell.db" "SELECT COUNT(*) FROM file_index")

echo "cacheDir: ${ours} ms (CPU ${ours_cpu} ms); sqlite3 shell, the same $rows rows in one transaction: ${shell} ms"
echo "index-cache-write: value=${ours} ms target=50"
