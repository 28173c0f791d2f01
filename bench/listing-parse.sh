#!/usr/bin/env bash
# parseLsLa (decoding included) on a 100,000-line toybox listing, against
# awk '{print $5, $6, $7, $8}' on the same text (its start and read of the
# file included); the two take turns, one parse (after an untimed one in the
# same process, as in the running application) and one awk run a round,
# medians of 9 rounds.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
source "$(dirname "$0")/lib/ratio.sh"
cmake --build "$TARNWICK_BUILD" --target bench_listing_parse >/dev/null
bench="$TARNWICK_BUILD/bench/bench_listing_parse"
work="$TARNWICK_BENCH_DIR"
repeats=9

# total, ".", ".." and 99,997 entries: 100,000 lines.
"$bench" make "$work/phone" 99997
(cd "$work/phone" && toybox ls -la .) > "$work/listing.txt"
rm -rf "$work/phone"
lines=$(wc -l < "$work/listing.txt")

ours() { "$bench" parse "$work/listing.txt" 1 2>/dev/null; }
theirs() { wall_ms awk '{print $5, $6, $7, $8}' "$work/listing.txt"; }
by_turns "$repeats" ours theirs
ours_median=$(printf '%s\n' "${ours_ms[@]}" | median)
awk_median=$(printf '%s\n' "${theirs_ms[@]}" | median)

echo "lines: $lines; parseLsLa median: $ours_median ms; awk median: $awk_median ms"
ratio_line listing-parse "$ours_median" "$awk_median" 1.0
