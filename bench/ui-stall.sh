#!/usr/bin/env bash
# The real window opening a phone folder of 20,000 entries (first from the
# phone, then cached): the longest stall of the interface thread, against the
# same window opening an empty folder the same way, taking turns; the ratio
# is that of the medians over the rounds.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_ui_stall fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="${TARNWICK_BENCH_DIR:?}/home"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="${TARNWICK_BENCH_DIR:?}/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
result=$("$build/bench/bench_ui_stall" 20000 7)
grep '^round' <<<"$result"
awk '/^median_ms/ { a = $2 } /^empty_median_ms/ { b = $2 } /^worst_ms/ { w = $2 }
     END { printf "medians: %s ms with the rows, %s ms without; worst %s ms\nui-stall: ratio=%.2f target=1.5\n", a, b, w, a / b }' <<<"$result"
