#!/usr/bin/env bash
# Searches 20,000 files in 200 folders of the emulated phone through
# AdbService.search against running the same `find` through `adb shell`
# directly: once for a name 3 files in 100 hold, once for one every file
# holds (the whole output parsed); medians of 5 and 3 runs, alternating.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
cmake --build "$TARNWICK_BUILD" --target bench_phone_search fake_adb >/dev/null
bench="$TARNWICK_BUILD/bench/bench_phone_search"
adb="$TARNWICK_BUILD/tests/fakes/fake_adb/bin/adb"
export FAKE_ADB_HOME="$TARNWICK_BENCH_DIR/fake"
storage="$FAKE_ADB_HOME/phones/BENCH/storage"
for folder in $(seq -w 0 199); do
    dir="$storage/Search/album $folder"
    mkdir -p "$dir"
    for file in $(seq -w 0 99); do
        if [ $((10#$file % 40)) -eq 7 ]; then
            : > "$dir/IMG_$folder$file notes.jpg"
        else
            : > "$dir/IMG_$folder$file.jpg"
        fi
    done
done

read -r few_ours few_direct <<< "$("$bench" "$adb" BENCH /sdcard/Search/ notes 5)"
read -r all_ours all_direct <<< "$("$bench" "$adb" BENCH /sdcard/Search/ img_ 3)"
echo "20,000 files, 600 found, median: AdbService.search $few_ours ms; adb shell find directly $few_direct ms"
echo "20,000 files, all found, median: AdbService.search $all_ours ms; adb shell find directly $all_direct ms"
awk -v ours="$few_ours" -v theirs="$few_direct" -v allo="$all_ours" -v allt="$all_direct" \
    'BEGIN { printf "phone-search (every name found): ratio=%.3f\n", allo / allt;
             printf "phone-search: ratio=%.3f target=1.2\n", ours / theirs }'
