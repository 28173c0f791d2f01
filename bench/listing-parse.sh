#!/usr/bin/env bash
# parseLsLa (decoding included) on a 100,000-line toybox listing, against
# awk '{print $5, $6, $7, $8}' on the same text. Medians of 9 runs each.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
cmake --build "$TARNWICK_BUILD" --target bench_listing_parse >/dev/null
bench="$TARNWICK_BUILD/bench/bench_listing_parse"
work="$TARNWICK_BENCH_DIR"
repeats=9

# total, ".", ".." and 99,997 entries: 100,000 lines.
"$bench" make "$work/phone" 99997
(cd "$work/phone" && toybox ls -la .) > "$work/listing.txt"
lines=$(wc -l < "$work/listing.txt")

ours=$("$bench" parse "$work/listing.txt" "$repeats" 2>/dev/null)

times=()
for _ in $(seq "$repeats"); do
    start=$(date +%s%N)
    awk '{print $5, $6, $7, $8}' "$work/listing.txt" > /dev/null
    end=$(date +%s%N)
    times+=("$(( (end - start) / 1000 ))")
done
awk_us=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (repeats + 1) / 2 ))p")
awk_ms=$(awk -v us="$awk_us" 'BEGIN { printf "%.3f", us / 1000 }')

echo "lines: $lines; parseLsLa median: $ours ms; awk median: $awk_ms ms"
awk -v ours="$ours" -v theirs="$awk_ms" 'BEGIN { printf "listing-parse: ratio=%.2f target=1.0\n", ours / theirs }'
