#!/usr/bin/env bash
# Pulls a 1 GiB file from the emulated phone with Debian's adb client through
# AdbService.pull (on a terminal, every progress record consumed, size check,
# temporary name and rename) against the same raw `adb pull -a`.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
head -c 1073741824 /dev/urandom >"$storage/big.bin"
transfer_ratio transfer-overhead 1.02 "1 GiB pull" pull /sdcard/big.bin "$work/out" "$storage/unused" 5
