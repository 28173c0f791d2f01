# Shared by the transfer benchmarks: an emulated phone behind a private adb
# server (Debian's real client), and one run of bench_transfer_overhead.
# Sourced with TARNWICK_BUILD, TARNWICK_BENCH_DIR and TARNWICK_ROOT set.
# shellcheck source=../../scripts/lib/emulated_phone.sh
source "$TARNWICK_ROOT/scripts/lib/emulated_phone.sh"
cmake --build "$TARNWICK_BUILD" --target bench_transfer_overhead emulated_phone >/dev/null
transfer_bench="$TARNWICK_BUILD/bench/bench_transfer_overhead"
adb="$(command -v adb)"
work="$TARNWICK_BENCH_DIR"
trap stop_emulated_phone EXIT
mkdir -p "$work/phone" "$work/out"
emulated_phone_start "$TARNWICK_BUILD/tests/fakes/emulated_phone/emulated_phone" "$work/phone"
private_adb_server_start "$TARNWICK_BUILD/tests/fakes/emulated_phone/emulated_phone" "$adb" "$work/adb-home"
"$adb" connect "$EMULATED_PHONE_SERIAL" >/dev/null
storage="$work/phone/root/storage/emulated/0"

# many_files FOLDER COUNT: COUNT photos of 1 to 3 KiB.
many_files() {
    mkdir -p "$1"
    local i
    for ((i = 1; i <= $2; i++)); do
        head -c $((1024 + (i * 37) % 2048)) /dev/urandom >"$1/IMG_$i.jpg"
    done
}

# transfer_ratio NAME TARGET DESCRIPTION ARGS...: runs the bench with ARGS
# (after ADB SERIAL), prints its medians and the ratio line.
transfer_ratio() {
    local name=$1 target=$2 what=$3 ours direct
    shift 3
    read -r ours direct <<<"$("$transfer_bench" "$adb" "$EMULATED_PHONE_SERIAL" "$@")"
    echo "$what, median of 5: ours $ours ms; adb directly $direct ms"
    awk -v n="$name" -v o="$ours" -v d="$direct" -v t="$target" 'BEGIN { printf "%s: ratio=%.3f target=%s\n", n, o / d, t }'
}
