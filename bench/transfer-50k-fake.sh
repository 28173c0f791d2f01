#!/usr/bin/env bash
# A folder of 50,000 files copied from the phone and back through the transfer
# controller over the fake adb: the longest stall of the interface thread,
# with the time against direct adb runs on the same folder.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
cmake --build "$build" --target bench_transfer_folder fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="${TARNWICK_BENCH_DIR:?}/home" TMPDIR="${TARNWICK_BENCH_DIR:?}"
mkdir -p "$HOME"
result=$("$build/bench/bench_transfer_folder" "${TRANSFER_50K_FILES:-50000}")
grep -E '^(pull|push|ratio)' <<<"$result"
echo "transfer-50k-fake: value=$(awk '/^worst_ms/ { print $2 }' <<<"$result") ms target=100"
