#!/usr/bin/env bash
# A folder of 50,000 small photos pushed to the emulated phone with Debian's
# adb client through AdbService.push against a raw `adb push` of the folder.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
many_files "$work/Album" "${TRANSFER_50K_FILES:-50000}"
transfer_ratio transfer-50k-push 0.8 "50,000-file folder push" push /sdcard/Album "$work/Album" "$storage/Album" 5 folder
