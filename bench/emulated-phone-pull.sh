#!/usr/bin/env bash
# The emulated phone must never be what a transfer benchmark measures: raw
# `adb pull` of a 1 GiB file from it through a private adb server, median of
# 3 runs (MB/s, one stream); then two 512 MiB pulls at once, which it serves
# in parallel (their combined rate is printed beside it).
set -euo pipefail
: "${TARNWICK_BUILD:?}" "${TARNWICK_BENCH_DIR:?}" "${TARNWICK_ROOT:?}"
# shellcheck source=../scripts/lib/emulated_phone.sh
source "$TARNWICK_ROOT/scripts/lib/emulated_phone.sh"
cmake --build "$TARNWICK_BUILD" --target emulated_phone >/dev/null
phone_bin="$TARNWICK_BUILD/tests/fakes/emulated_phone/emulated_phone"
adb="$(command -v adb)"
work="$TARNWICK_BENCH_DIR"
trap stop_emulated_phone EXIT

mkdir -p "$work/phone" "$work/out"
emulated_phone_start "$phone_bin" "$work/phone"
private_adb_server_start "$phone_bin" "$adb" "$work/adb-home"
"$adb" connect "$EMULATED_PHONE_SERIAL" >/dev/null
storage="$work/phone/root/storage/emulated/0"
head -c 1073741824 /dev/urandom >"$storage/big.bin"
head -c 536870912 /dev/urandom >"$storage/half1.bin"
head -c 536870912 /dev/urandom >"$storage/half2.bin"

# adb's own summary times the transfer: "... (1073741824 bytes in 2.432s)".
pull_seconds() { # phone path, local path
    "$adb" -s "$EMULATED_PHONE_SERIAL" pull "$1" "$2" | sed -n 's/.* bytes in \([0-9.]*\)s).*/\1/p'
}
rates=()
for _ in 1 2 3; do
    rm -f "$work/out/big.bin"
    t=$(pull_seconds /sdcard/big.bin "$work/out/big.bin")
    rates+=("$(awk -v t="$t" 'BEGIN { printf "%.0f", 1073741824 / t / 1000000 }')")
done
one=$(printf '%s\n' "${rates[@]}" | sort -n | sed -n 2p)
rm -f "$work/out/big.bin"
pull_seconds /sdcard/half1.bin "$work/out/" >"$work/t1" &
first=$!
pull_seconds /sdcard/half2.bin "$work/out/" >"$work/t2" &
second=$!
wait "$first" "$second"
both=$(awk -v a="$(cat "$work/t1")" -v b="$(cat "$work/t2")" \
    'BEGIN { t = a > b ? a : b; printf "%.0f", 1073741824 / t / 1000000 }')
echo "one stream $one MB/s (runs: ${rates[*]}); two at once $both MB/s together"
echo "emulated-phone-pull: value=$one MB/s target=300"
