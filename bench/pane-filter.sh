#!/usr/bin/env bash
# Filter as you type on 50,000 entries: from setting the filter text to the
# filtered list model, the slowest keystroke's median (one frame is 16 ms).
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" -j 2 bench_pane_filter fake_adb >/dev/null
export HOME="${TARNWICK_BENCH_DIR:?}/home"
mkdir -p "$HOME"
result=$("$build/bench/bench_pane_filter" 50000 9)
grep '^keystroke' <<<"$result"
echo "pane-filter: value=$(awk '/^median_ms/ { print $2 }' <<<"$result") ms target=16"
