# Shared by the companion-* benchmarks: the fake companion server over a
# temporary phone folder, the bench_companion tool, timing and medians.
# Sourced, not run; expects TARNWICK_BUILD and TARNWICK_BENCH_DIR (scripts/bench).

build="${TARNWICK_BUILD:?run through scripts/bench}"
work="${TARNWICK_BENCH_DIR:?run through scripts/bench}"
server_bin="$build/tests/fakes/companion_server/companion_server"
tool="$build/bench/bench_companion"
for program in "$server_bin" "$tool"; do
    if [ ! -x "$program" ]; then
        echo "missing $program (build the tests and benchmarks first)" >&2
        exit 1
    fi
done
command -v curl >/dev/null || { echo "curl is needed as the comparator" >&2; exit 1; }

export COMPANION_PIN="bench-pin"
phone="$work/phone"
phone_home="$phone/storage/emulated/0"
mkdir -p "$phone_home" "$work/state" "$work/out" "$work/local"

server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
trap stop_server EXIT

# Starts the server on a free loopback port; sets $url.
start_server() {
    "$server_bin" serve --root "$phone" --state "$work/state" --pin "$COMPANION_PIN" >"$work/server.out" &
    server_pid=$!
    for _ in $(seq 100); do
        grep -q '^port ' "$work/server.out" 2>/dev/null && break
        sleep 0.05
    done
    url="http://127.0.0.1:$(awk '/^port /{print $2}' "$work/server.out")"
}

# A file of $2 MiB of random bytes.
make_file() {
    head -c "$(($2 * 1024 * 1024))" /dev/urandom >"$1"
}

# Wall time of a command in seconds. Dirty pages of the previous run are
# written out first, so no run pays for another's writes.
seconds() {
    local start end
    sync
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f\n", a / b }'
}
