#!/usr/bin/env bash
# A 20,000-file folder copied from the phone a second time, all of it already
# on the computer, against its first copy (medians of 3 pairs); with the real
# adb client through the emulated phone (TRANSFER_PLAN_ADB=fake for the fake adb).
set -euo pipefail
build="${TARNWICK_BUILD:?}"
cmake --build "$build" --target bench_transfer_plan fake_adb emulated_phone >/dev/null
export QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false'
export HOME="${TARNWICK_BENCH_DIR:?}/home" TMPDIR="${TARNWICK_BENCH_DIR:?}"
mkdir -p "$HOME"
result=$("$build/bench/bench_transfer_plan" "${TRANSFER_PLAN_FILES:-20000}" "${TRANSFER_PLAN_RUNS:-3}" "${TRANSFER_PLAN_ADB:-real}")
grep -v '^ratio' <<<"$result"
echo "transfer-plan: ratio=$(awk '/^ratio/ { print $2 }' <<<"$result") target=0.05"
