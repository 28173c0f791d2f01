#!/usr/bin/env bash
# A 1 GiB file from the fake companion server into a local folder: WirelessClient
# (bench_companion) against curl on the same server. Ratio of median wall times.
set -euo pipefail
source "$(dirname "$0")/lib/companion.sh"

runs=7
make_file "$phone_home/big.bin" 1024
start_server
query="path=%2Fstorage%2Femulated%2F0%2Fbig.bin"

warm_up() {
    "$tool" download "$url" /storage/emulated/0/big.bin "$work/out" >/dev/null
    curl -sS --fail -H "x-pin: $COMPANION_PIN" -o "$work/out/big.bin" "$url/download?$query"
}
# One untimed round each first: page cache and connection set-up.
warm_up
ours=(); theirs=()
for i in $(seq "$runs"); do
    rm -f "$work/out/big.bin"
    ours+=("$(seconds "$tool" download "$url" /storage/emulated/0/big.bin "$work/out")")
    if [ "$i" = 1 ]; then cmp "$phone_home/big.bin" "$work/out/big.bin"; fi
    rm -f "$work/out/big.bin"
    theirs+=("$(seconds curl -sS --fail -H "x-pin: $COMPANION_PIN" -o "$work/out/big.bin" "$url/download?$query")")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
curl_median=$(printf '%s\n' "${theirs[@]}" | median)
echo "ours: ${ours[*]} (median $ours_median s); curl: ${theirs[*]} (median $curl_median s)"
echo "companion-download: ratio=$(ratio "$ours_median" "$curl_median") target=1.15"
