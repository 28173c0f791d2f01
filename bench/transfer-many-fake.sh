#!/usr/bin/env bash
# Pulls a folder of 2,000 small files from the emulated phone through
# AdbService.pull (one adb run, temporary name, times kept, moved into place)
# against one direct adb pull of the same folder; medians of 5 runs each.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
cmake --build "$TARNWICK_BUILD" --target bench_transfer_overhead fake_adb >/dev/null
bench="$TARNWICK_BUILD/bench/bench_transfer_overhead"
adb="$TARNWICK_BUILD/tests/fakes/fake_adb/bin/adb"
work="$TARNWICK_BENCH_DIR"
export FAKE_ADB_HOME="$work/fake"
album="$FAKE_ADB_HOME/phones/BENCH/storage/Album"
mkdir -p "$album" "$work/out"
for i in $(seq 1 2000); do
    head -c $((1024 + i)) /dev/urandom > "$album/IMG_$i.jpg"
done

result=$("$bench" "$adb" BENCH pull /sdcard/Album "$work/out" "$FAKE_ADB_HOME/phones/BENCH/storage/unused" 5 folder)
read -r ours direct <<< "$result"
echo "2,000-file folder pull, median: AdbService.pull $ours ms; adb directly $direct ms"
awk -v ours="$ours" -v theirs="$direct" 'BEGIN { printf "transfer-many-fake: ratio=%.3f target=1.5\n", ours / theirs }'
