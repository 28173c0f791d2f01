#!/usr/bin/env bash
# Pulls a 1 GiB file from the emulated phone through AdbService.pull (on a
# terminal, every progress record consumed, temporary name and rename) against
# running the same adb command directly; medians of 5 runs each, alternating.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
cmake --build "$TARNWICK_BUILD" --target bench_transfer_overhead fake_adb >/dev/null
bench="$TARNWICK_BUILD/bench/bench_transfer_overhead"
adb="$TARNWICK_BUILD/tests/fakes/fake_adb/bin/adb"
work="$TARNWICK_BENCH_DIR"
export FAKE_ADB_HOME="$work/fake"
mkdir -p "$FAKE_ADB_HOME/phones/BENCH/storage" "$work/out"
head -c 1073741824 /dev/urandom > "$FAKE_ADB_HOME/phones/BENCH/storage/big.bin"

result=$("$bench" "$adb" BENCH pull /sdcard/big.bin "$work/out" "$FAKE_ADB_HOME/phones/BENCH/storage/unused" 5)
read -r ours direct <<< "$result"
echo "1 GiB pull, median: AdbService.pull $ours ms; adb directly $direct ms"
awk -v ours="$ours" -v theirs="$direct" 'BEGIN { printf "transfer-overhead-fake: ratio=%.3f target=1.05\n", ours / theirs }'
