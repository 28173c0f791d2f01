#!/usr/bin/env bash
# sortEntries of 50,000 entries by each of the four keys; the slowest key's median.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_pane >/dev/null
result=$("$build/bench/bench_pane" sort "${TARNWICK_BENCH_DIR:?}" 9)
grep '^key' <<<"$result"
echo "pane-sort: value=$(awk '/^median_ms/ { print $2 }' <<<"$result") ms target=50"
