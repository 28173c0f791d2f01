#!/usr/bin/env bash
# Pulls a folder of 2,000 small photos from the emulated phone with Debian's
# adb client through AdbService.pull (several adb runs, a temporary name,
# times kept, moved into place) against one raw `adb pull -a` of the folder.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
many_files "$storage/Album" 2000
transfer_ratio transfer-many 0.7 "2,000-file folder pull" pull /sdcard/Album "$work/out" "$storage/unused" 5 folder
