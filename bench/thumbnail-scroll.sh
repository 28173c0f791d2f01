#!/usr/bin/env bash
# The real window scrolling a phone camera folder of 400 photos down and up
# while their thumbnails arrive: the longest stall of the interface thread,
# first read from the phone, then cached. The same scroll over the same files
# named so that no thumbnail is made is shown beside it.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
ninja -C "$build" -j 2 bench_thumbnail_scroll fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software QT_LOGGING_RULES='qt.qpa.*=false'
run() { # home mode...
    export HOME="${TARNWICK_BENCH_DIR:?}/$1" XDG_CACHE_HOME="${TARNWICK_BENCH_DIR:?}/$1/.cache"
    mkdir -p "$HOME"
    shift
    "$build/bench/bench_thumbnail_scroll" 400 "$@"
}
plain=$(run plain plain)
result=$(run photos)
sed 's/^/without thumbnails, /' <<<"$(grep '^scroll' <<<"$plain")"
grep '^scroll' <<<"$result"
echo "thumbnail-scroll: value=$(awk '/^worst_ms/ { print $2 }' <<<"$result") ms target=100"
