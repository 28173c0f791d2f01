# Shell helpers for an emulated phone (tests/fakes/emulated_phone) and a
# private adb server for it; sourced by scripts/phone and the benchmarks.
# Every process started here is ended by its pid with stop_emulated_phone.

# emulated_phone_start BINARY FOLDER: starts a phone on a free 127.0.0.1 port;
# sets EMULATED_PHONE_PID and EMULATED_PHONE_SERIAL.
emulated_phone_start() {
    local binary=$1 folder=$2 port=""
    "$binary" --phone "$folder" >"$folder.out" 2>"$folder.err" &
    EMULATED_PHONE_PID=$!
    for _ in $(seq 50); do
        port="$(sed -n 's/^port //p' "$folder.out" 2>/dev/null)"
        [ -z "$port" ] || break
        sleep 0.1
    done
    [ -n "$port" ] || { cat "$folder.err" >&2; return 1; }
    EMULATED_PHONE_SERIAL="127.0.0.1:$port"
}

# private_adb_server_start BINARY ADB FOLDER: an adb server on a free port
# (never 5037) with its keys in FOLDER, no USB, no emulator ports, no mDNS,
# through the phone's guard so that it ends with this shell; exports
# ANDROID_ADB_SERVER_PORT and sets PRIVATE_ADB_PID.
private_adb_server_start() {
    local binary=$1 adb=$2 folder=$3 port
    mkdir -p "$folder"
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 40000))
        ANDROID_ADB_SERVER_PORT=$port HOME="$folder" ANDROID_USER_HOME="$folder/.android" \
            ADB_MDNS=0 ADB_USB=0 ADB_EMU=0 \
            "$binary" guard "$adb" nodaemon server >"$folder/server.log" 2>&1 &
        PRIVATE_ADB_PID=$!
        # Asked before it listens, adb would start a server of its own there:
        # the port is tried first.
        for _ in $(seq 50); do
            kill -0 "$PRIVATE_ADB_PID" 2>/dev/null || break
            if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null \
                && ANDROID_ADB_SERVER_PORT=$port "$adb" devices >/dev/null 2>&1; then
                export ANDROID_ADB_SERVER_PORT=$port
                return 0
            fi
            sleep 0.1
        done
        kill "$PRIVATE_ADB_PID" 2>/dev/null || true
        wait "$PRIVATE_ADB_PID" 2>/dev/null || true
    done
    PRIVATE_ADB_PID=""
    echo "the private adb server did not start:" >&2
    cat "$folder/server.log" >&2
    return 1
}

# stop_emulated_phone: ends the phone and the server started above.
stop_emulated_phone() {
    [ -z "${EMULATED_PHONE_PID:-}" ] || kill "$EMULATED_PHONE_PID" 2>/dev/null || true
    [ -z "${PRIVATE_ADB_PID:-}" ] || kill "$PRIVATE_ADB_PID" 2>/dev/null || true
    wait 2>/dev/null || true
}
