# Shared by the benchmarks that time a command of ours against a comparator:
# wall times, turns, medians and the closing ratio line.
# Sourced, not run.

# Median of the numbers on standard input, one a line.
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs the command with its output thrown away; prints its wall time in ms.
# Fails when the command does.
wall_ms() {
    local begin end
    begin=$(date +%s%N)
    "$@" >/dev/null 2>&1 || return 1
    end=$(date +%s%N)
    awk -v ns=$((end - begin)) 'BEGIN { printf "%.3f\n", ns / 1e6 }'
}

# by_turns REPEATS OURS THEIRS: calls the functions OURS and THEIRS (each
# prints one time in ms) REPEATS times each, taking turns at going first;
# leaves the times in the arrays ours_ms and theirs_ms.
by_turns() {
    local repeats=$1 ours=$2 theirs=$3 i a b
    ours_ms=()
    theirs_ms=()
    for i in $(seq "$repeats"); do
        if [ $((i % 2)) -eq 1 ]; then
            a=$("$ours") && b=$("$theirs") || return 1
        else
            b=$("$theirs") && a=$("$ours") || return 1
        fi
        if [ -z "$a" ] || [ -z "$b" ]; then
            echo "a run printed no time" >&2
            return 1
        fi
        ours_ms+=("$a")
        theirs_ms+=("$b")
    done
}

# ratio_line NAME OURS THEIRS TARGET
ratio_line() {
    awk -v n="$1" -v a="$2" -v b="$3" -v t="$4" 'BEGIN { printf "%s: ratio=%.2f target=%s\n", n, a / b, t }'
}
