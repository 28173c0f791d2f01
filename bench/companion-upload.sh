#!/usr/bin/env bash
# A 1 GiB file uploaded to the fake companion server: WirelessClient
# (bench_companion) against curl streaming the same file with the same fixed
# Content-Length. Ratio of median wall times.
set -euo pipefail
source "$(dirname "$0")/lib/companion.sh"

runs=7
make_file "$work/local/big.bin" 1024
mkdir -p "$phone_home/up"
start_server
query="dir=%2Fstorage%2Femulated%2F0%2Fup&name=big.bin"

upload_with_curl() {
    curl -sS --fail -H "x-pin: $COMPANION_PIN" -H "Expect:" -H "Content-Type: application/octet-stream" \
        -X POST -T "$work/local/big.bin" -o /dev/null "$url/upload?$query"
}
warm_up() {
    "$tool" upload "$url" "$work/local/big.bin" /storage/emulated/0/up
    upload_with_curl
}
# One untimed round each first: page cache and connection set-up.
warm_up
ours=(); theirs=()
for i in $(seq "$runs"); do
    rm -f "$phone_home/up/big.bin"
    ours+=("$(seconds "$tool" upload "$url" "$work/local/big.bin" /storage/emulated/0/up)")
    if [ "$i" = 1 ]; then cmp "$work/local/big.bin" "$phone_home/up/big.bin"; fi
    rm -f "$phone_home/up/big.bin"
    theirs+=("$(seconds upload_with_curl)")
done
ours_median=$(printf '%s\n' "${ours[@]}" | median)
curl_median=$(printf '%s\n' "${theirs[@]}" | median)
echo "ours: ${ours[*]} (median $ours_median s); curl: ${theirs[*]} (median $curl_median s)"
echo "companion-upload: ratio=$(ratio "$ours_median" "$curl_median") target=1.15"
