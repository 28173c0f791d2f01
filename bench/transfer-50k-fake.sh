#!/usr/bin/env bash
# A folder of 50,000 files copied from the phone and back through the transfer
# controller over the fake adb, against direct adb runs (pull, push) on the
# same folder, taking turns; medians of 5 rounds. The longest stall of the
# interface thread over all rounds is printed beside the ratio.
set -euo pipefail
build="${TARNWICK_BUILD:?}"
cmake --build "$build" --target bench_transfer_folder fake_adb >/dev/null
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="${TARNWICK_BENCH_DIR:?}/home" TMPDIR="${TARNWICK_BENCH_DIR:?}"
mkdir -p "$HOME"
export XDG_RUNTIME_DIR="${TARNWICK_BENCH_DIR:?}/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
result=$("$build/bench/bench_transfer_folder" "${TRANSFER_50K_FILES:-50000}" "${TRANSFER_50K_ROUNDS:-5}")
grep -E '^(round|[0-9]+ files)' <<<"$result"
echo "longest stall of the interface thread: $(awk '/^worst_ms/ { print $2 }' <<<"$result") ms (a frame is 16 ms)"
echo "transfer-50k-fake: ratio=$(awk '/^ratio/ { printf "%.2f", $2 }' <<<"$result") target=0.8"
