#!/usr/bin/env bash
# move-verified with the installed adb client and the emulated phone through a
# private adb server: a 1 GiB move from the phone with the content check
# against the same move without it, medians of 5 runs each. The emulated
# phone serves its bytes at the computer's disk speed and hashes with toybox,
# so this ratio is far above what a phone on a USB link shows; it is reported,
# not held to the target.
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
# shellcheck source=../scripts/lib/emulated_phone.sh
source "$TARNWICK_ROOT/scripts/lib/emulated_phone.sh"
cmake --build "$TARNWICK_BUILD" --target emulated_phone bench_move_verified >/dev/null
phone_bin="$TARNWICK_BUILD/tests/fakes/emulated_phone/emulated_phone"
adb="$(command -v adb)"
work="$TARNWICK_BENCH_DIR"
trap stop_emulated_phone EXIT
mkdir -p "$work/phone"
emulated_phone_start "$phone_bin" "$work/phone"
private_adb_server_start "$phone_bin" "$adb" "$work/adb-home"
"$adb" connect "$EMULATED_PHONE_SERIAL" >/dev/null
export TMPDIR="$work"
result=$(QT_QPA_PLATFORM=offscreen "$TARNWICK_BUILD/bench/bench_move_verified" 1024 5 0 "$adb" \
    "$work/phone/root/storage/emulated/0")
read -r checked unchecked <<< "$result"
echo "1 GiB move from the emulated phone, median: with the content check $checked ms; without it $unchecked ms"
awk -v ours="$checked" -v theirs="$unchecked" 'BEGIN { printf "move-verified-real: ratio=%.3f target=1.3\n", ours / theirs }'
