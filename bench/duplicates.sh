#!/usr/bin/env bash
# DuplicateFinder.scan against the faster of `jdupes -r` and `fdupes -r` on one
# generated tree (about 19,500 files, 2.2 GB: many same-size files of
# different content, 300 true duplicate sets), after checking that all three
# report the same sets. Warm cache, medians of several runs; cold-cache
# figures beside them where this machine lets us drop the page cache.
set -euo pipefail
build="${TARNWICK_BUILD:?run through scripts/bench}"
work="${TARNWICK_BENCH_DIR:?run through scripts/bench}"
reps=5
cold_reps=3
for tool in jdupes fdupes; do
    command -v "$tool" >/dev/null || { echo "$tool is needed as a comparator (scripts/setup installs it)" >&2; exit 1; }
done
cmake --build "$build" --target bench_duplicates >/dev/null
bench="$build/bench/bench_duplicates"

tree="$work/tree"
trap 'rm -rf "$tree"' EXIT
start=$(date +%s%N)
"$bench" generate "$tree" >"$work/generated.txt"
generated_ms=$(( ($(date +%s%N) - start) / 1000000 ))
read -r files bytes < <(awk '{ v[$1] = $2 } END { print v["files"], v["bytes"] }' "$work/generated.txt")

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
drop_caches() { sync && echo 3 >/proc/sys/vm/drop_caches; } 2>/dev/null

# Wall time in ms of one run of a comparator; its output, normalised, in $2.
run_tool() {
    local tool=$1 out=$2 begin end
    begin=$(date +%s%N)
    "$tool" -r "$tree" >"$out.raw" 2>/dev/null
    end=$(date +%s%N)
    "$bench" normalize <"$out.raw" >"$out"
    awk -v ns=$((end - begin)) 'BEGIN { printf "%.1f\n", ns / 1e6 }'
}

# Same sets from all three, first (this also warms the cache).
"$bench" scan "$tree" 1 "$work/ours.sets" >/dev/null
run_tool jdupes "$work/jdupes.sets" >/dev/null
run_tool fdupes "$work/fdupes.sets" >/dev/null
for tool in jdupes fdupes; do
    if ! cmp -s "$work/ours.sets" "$work/$tool.sets"; then
        echo "DuplicateFinder and $tool disagree:" >&2
        diff "$work/ours.sets" "$work/$tool.sets" | head -20 >&2
        exit 1
    fi
done
sets=$(wc -l <"$work/ours.sets")

ours=$("$bench" scan "$tree" "$reps" "$work/ours.sets" | awk '/^median_ms/ { print $2 }')
jd=$(for _ in $(seq "$reps"); do run_tool jdupes "$work/jdupes.sets"; done | median)
fd=$(for _ in $(seq "$reps"); do run_tool fdupes "$work/fdupes.sets"; done | median)

echo "tree: $files files, $((bytes / 1048576)) MiB, $sets duplicate sets (same in all three); generated in ${generated_ms} ms"
echo "warm, median of $reps: DuplicateFinder.scan ${ours} ms; jdupes -r ${jd} ms; fdupes -r ${fd} ms"

if drop_caches; then
    cold_ours=$(for _ in $(seq "$cold_reps"); do
        drop_caches
        "$bench" scan "$tree" 0 "$work/cold.sets" | awk '/^median_ms/ { print $2 }'
    done | median)
    cold_jd=$(for _ in $(seq "$cold_reps"); do drop_caches; run_tool jdupes "$work/cold.sets"; done | median)
    cold_fd=$(for _ in $(seq "$cold_reps"); do drop_caches; run_tool fdupes "$work/cold.sets"; done | median)
    echo "cold, median of $cold_reps: DuplicateFinder.scan ${cold_ours} ms; jdupes -r ${cold_jd} ms; fdupes -r ${cold_fd} ms;" \
         "ratio against the faster $(awk -v a="$cold_ours" -v b="$cold_jd" -v c="$cold_fd" 'BEGIN { printf "%.2f", a / (b < c ? b : c) }')"
else
    echo "cold: not measured (the page cache cannot be dropped here)"
fi

awk -v a="$ours" -v b="$jd" -v c="$fd" 'BEGIN { printf "duplicates: ratio=%.2f target=1.0\n", a / (b < c ? b : c) }'
