#!/usr/bin/env bash
# Moves a 1 GiB file from the phone through the transfer controller, which
# compares the copy with its original by checksum (on the phone and on the
# computer at once) before the trash step, against the same move without that
# comparison (copy, size check, trash step); medians of 5 runs each,
# alternating, over the fake adb with its copies held to 40 MiB/s, what a
# phone's USB link gives (unbounded, the fake copies at the computer's disk
# speed, faster than any phone reads its flash).
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}"
cmake --build "$TARNWICK_BUILD" --target bench_move_verified fake_adb >/dev/null
export TMPDIR="$TARNWICK_BENCH_DIR"
result=$(QT_QPA_PLATFORM=offscreen "$TARNWICK_BUILD/bench/bench_move_verified" 1024 5 40)
read -r checked unchecked <<< "$result"
echo "1 GiB move, median: with the content check $checked ms; without it $unchecked ms"
awk -v ours="$checked" -v theirs="$unchecked" 'BEGIN { printf "move-verified: ratio=%.3f target=1.3\n", ours / theirs }'
