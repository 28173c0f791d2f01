#!/usr/bin/env bash
# Pushes a 1 GiB file to the emulated phone with Debian's adb client through
# AdbService.push (size check on the phone, one mv into place) against the
# same raw `adb push`.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
source "$TARNWICK_ROOT/bench/lib/transfer_bench.sh"
head -c 1073741824 /dev/urandom >"$work/big.bin"
transfer_ratio transfer-overhead-push 1.02 "1 GiB push" push /sdcard/big.bin "$work/big.bin" "$storage/big.bin" 5
