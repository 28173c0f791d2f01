#!/usr/bin/env bash
# Makes the listing fixtures with toybox, the command set of Android's shell:
#   tests/data/adb/make_fixtures.sh        (run from anywhere; needs root for the device node)
# listing.txt        ls -la of a folder with awkward names and every file type
# names_only.txt     ls -p1 of the same folder
# short_columns.txt  ls -la of a plain folder without the link count, as older phones print it
# empty_folder.txt   ls -la of an empty folder
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export TZ=UTC LC_ALL=C.UTF-8

phone="$work/phone"
mkdir -p "$phone/DCIM/Camera" "$phone/My  Files" "$phone/.AndroidTarnwickTrash" "$work/empty" "$work/old/Music"
printf 'jpeg' > "$work/old/a.jpg"
printf 'notes' > "$work/old/notes.txt"
printf 'hello' > "$phone/a b c.txt"
printf '0123456789' > "$phone/spaced   out.jpg"
printf 'not a link' > "$phone/x -> y.txt"
printf 'secret' > "$phone/.hidden"
printf 'photo' > "$phone/Ünïcødé 写真.png"
printf 'dash' > "$phone/-rf"
printf "it's" > "$phone/it's"
: > "$phone/empty"
ln -s "My  Files" "$phone/shortcut"
ln -s DCIM "$phone/Camera link"
mkfifo "$phone/fifo"
mknod "$phone/null" c 1 3
python3 -c 'import socket, sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$phone/sock"

stamp=202401311745
for item in "$phone"/* "$phone"/.[!.]* "$phone"; do
    touch -h -t "$stamp" "$item"
    stamp=$((stamp - 101)) # an hour and a minute earlier for the next one
done
touch -t 202312241801 "$work/empty" "$work/old" "$work/old"/* "$work"

cd "$phone"
toybox ls -la . > "$here/listing.txt"
toybox ls -p1 . > "$here/names_only.txt"
cd "$work/old"
toybox ls -la . | sed -E 's/^([^ ]+) +[0-9]+ /\1 /' > "$here/short_columns.txt"
cd "$work/empty"
toybox ls -la . > "$here/empty_folder.txt"
