#!/usr/bin/env bash
# sortEntries of 50,000 entries by each of the four keys, against a plain
# reference: a key per entry (QString::toLower of the name, the extension,
# the size or time), std::sort with QString::compare, folders first
# (bench_pane.cpp). The two take turns; medians of 9 runs each; the ratio is
# the slowest key's.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_pane >/dev/null
result=$("$build/bench/bench_pane" sort "${TARNWICK_BENCH_DIR:?}" 9)
grep '^key' <<<"$result"
echo "pane-sort: ratio=$(awk '/^ratio/ { printf "%.2f", $2 }' <<<"$result") target=1.5"
