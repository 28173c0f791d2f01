#!/usr/bin/env bash
# The real window scrolling a phone camera folder of 400 photos down and up
# while their thumbnails arrive: the longest stall of the interface thread,
# first read from the phone, then cached; against the same scroll over the
# same files named so that no thumbnail is made. Each run is a fresh program
# with an empty cache; the two take turns, 5 runs each; the ratio is that of
# the medians of each run's longest stall.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
source "$(dirname "$0")/lib/ratio.sh"
ninja -C "$build" -j 2 bench_thumbnail_scroll fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QT_LOGGING_RULES='qt.qpa.*=false'
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
run=0
scroll() { # mode...: prints the run's longest stall
    run=$((run + 1))
    local home="$work/run$run"
    mkdir -p "$home"
    HOME="$home" XDG_CACHE_HOME="$home/.cache" "$build/bench/bench_thumbnail_scroll" 400 "$@" >"$home.out"
    rm -rf "$home"
    awk '/^worst_ms/ { print $2 }' "$home.out"
}
photos() { scroll; }
plain() { scroll plain; }
by_turns 5 photos plain
echo "longest stalls with thumbnails: ${ours_ms[*]} ms; without: ${theirs_ms[*]} ms"
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
plain_median=$(printf '%s\n' "${theirs_ms[@]}" | median)
echo "medians: ${ours_median} ms with thumbnails, ${plain_median} ms without"
ratio_line thumbnail-scroll "$ours_median" "$plain_median" 1.5
