#!/usr/bin/env bash
# IndexCache.readDir of one cached folder of 10,000 entries; median of
# several repetitions.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
ninja -C "$build" bench_index_cache >/dev/null
result=$("$build/bench/bench_index_cache" read "$work" 10000 15)
ours=$(awk '/^median_ms/ { print $2 }' <<<"$result")
echo "readDir of 10000 rows: ${ours} ms (CPU $(awk '/^median_cpu_ms/ { print $2 }' <<<"$result") ms)"
echo "index-cache-read: value=${ours} ms target=20"
