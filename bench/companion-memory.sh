#!/usr/bin/env bash
# Growth of the peak resident memory of one process running WirelessClient
# through a 1 GiB download, a 1 GiB upload and the download of a 1 GiB folder
# (as a ZIP archive), over its warmed-up size. Median of three runs, in MB.
set -euo pipefail
source "$(dirname "$0")/lib/companion.sh"

runs=3
mkdir -p "$phone_home/folder"
make_file "$phone_home/folder/big.bin" 1024
start_server

growth=()
for _ in $(seq "$runs"); do
    rm -rf "$work/out" && mkdir -p "$work/out"
    cp "$phone_home/folder/big.bin" "$work/local/big.bin"
    line=$("$tool" memory "$url" /storage/emulated/0/folder/big.bin /storage/emulated/0/folder "$work/out" \
        "$work/local/big.bin")
    echo "$line"
    cmp "$phone_home/folder/big.bin" "$work/out/folder/big.bin"
    growth+=("$(echo "$line" | sed -n 's/.*growth_mb=\([0-9.]*\).*/\1/p')")
done
echo "companion-memory: value=$(printf '%s\n' "${growth[@]}" | median) MB target=100"
