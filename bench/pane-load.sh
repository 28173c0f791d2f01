#!/usr/bin/env bash
# A cached folder of 50,000 entries from IndexCache.readDir to a sorted PaneState.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_pane >/dev/null
result=$("$build/bench/bench_pane" load "${TARNWICK_BENCH_DIR:?}" 9)
echo "pane-load: value=$(awk '/^median_ms/ { print $2 }' <<<"$result") ms target=50"
