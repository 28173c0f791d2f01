#!/usr/bin/env bash
# A folder of 50,000 small photos pulled from the emulated phone and pushed
# back with Debian's adb client, through AdbService, against a raw `adb pull
# -a` and `adb push` of the same folder. TRANSFER_50K_FILES makes it smaller.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
many_files "$storage/Album" "${TRANSFER_50K_FILES:-50000}"
transfer_ratio transfer-50k 0.8 "50,000-file folder pull and push" both /sdcard/Album "$work/out" \
    "$storage/Album-back" 5 folder
