#!/usr/bin/env bash
# LocalFsService.list of a folder of 100,000 files against `ls -la` of the
# same folder, both on a warm cache; medians of several repetitions.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
work="${TARNWICK_BENCH_DIR:?}"
reps=9
ninja -C "$build" bench_local_list >/dev/null

folder="$work/listing"
mkdir -p "$folder"
(cd "$folder" && seq -w 1 100000 | sed -e 's/^\(.*[13579]\)$/IMG_\1.jpg/' -e 's/^\([0-9]*\)$/img_\1.png/' | xargs touch)
ls -la "$folder" >/dev/null # warm the cache

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

ours=$("$build/bench/bench_local_list" "$folder" "$reps" | awk '/^median_ms/ { print $2 }')
theirs=$(for _ in $(seq "$reps"); do
    start=$(date +%s%N)
    ls -la "$folder" >/dev/null
    end=$(date +%s%N)
    awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e6 }'
done | median)

echo "LocalFsService.list: ${ours} ms; ls -la: ${theirs} ms (100,000 files, median of $reps)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "local-list: ratio=%.2f target=1.5\n", a / b }'
