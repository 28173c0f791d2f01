#!/usr/bin/env bash
# Pushes a folder of 2,000 small photos to the emulated phone with Debian's
# adb client through AdbService.push (several adb runs, a temporary name,
# one mv into place) against one raw `adb push` of the folder.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
many_files "$work/Album" 2000
transfer_ratio transfer-many-push 0.7 "2,000-file folder push" push /sdcard/Album "$work/Album" "$storage/Album" 5 folder
