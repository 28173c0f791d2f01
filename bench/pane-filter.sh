#!/usr/bin/env bash
# Filter as you type on 50,000 entries: from setting the filter text to the
# filtered list model, for each of ten keystrokes, against `grep -F -i` of the
# same text on the same names (a file of them, one a line) run beside each
# keystroke, taking turns at going first. Medians of 9 rounds; the ratio is
# that of the sums of the keystrokes' medians.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" -j 2 bench_pane_filter fake_adb >/dev/null
export HOME="${TARNWICK_BENCH_DIR:?}/home"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="${TARNWICK_BENCH_DIR:?}/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
result=$("$build/bench/bench_pane_filter" 50000 9)
grep '^keystroke' <<<"$result"
echo "pane-filter: ratio=$(awk '/^ratio/ { printf "%.2f", $2 }' <<<"$result") target=1.0"
