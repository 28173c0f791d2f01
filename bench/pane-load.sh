#!/usr/bin/env bash
# A cached folder of 50,000 entries from IndexCache.readDir to a sorted
# PaneState, against a plain reference on the same rows of the same file:
# SQLite's C interface reading them into structs of std::string, then
# std::sort folders first by the ASCII-lower-cased name (bench_pane.cpp).
# The two take turns; medians of 9 runs each.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_pane >/dev/null
result=$("$build/bench/bench_pane" load "${TARNWICK_BENCH_DIR:?}" 9)
grep '^readDir' <<<"$result"
echo "pane-load: ratio=$(awk '/^ratio/ { printf "%.2f", $2 }' <<<"$result") target=1.5"
