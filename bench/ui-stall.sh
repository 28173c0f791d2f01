#!/usr/bin/env bash
# The real window opening a phone folder of 20,000 entries: the longest stall
# of the interface thread over five rounds (first from the phone, then cached).
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" bench_ui_stall fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="${TARNWICK_BENCH_DIR:?}/home"
mkdir -p "$HOME"
result=$("$build/bench/bench_ui_stall" 20000 5)
grep '^round' <<<"$result"
echo "ui-stall: value=$(awk '/^worst_ms/ { print $2 }' <<<"$result") ms target=100"
