#!/usr/bin/env bash
# How soon the music shows with the README's own commands, run by hand:
#   bench/music/readme_start.sh [build folder] [runs]   (README_FILE: another README)
# Runs the README's private-server block (the indented lines after "Without a
# desktop session"), then TlvISP /MODE 6 with a sine tone against one
# simulated USB controller, and prints the time from the first
# "Main_Volume" line to the first one above 0, for each run and the median.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${2:-5}
program=$build/tlvisp/TlvISP
sim=$build/sim/usb/tlv-usb-sim
for f in "$program" "$sim"; do
  [ -x "$f" ] || { echo "not built: $f (build the release preset first)" >&2; exit 1; }
done
block=$(awk '/^Without a desktop session/ { on = 1; next } on && /^    / { print substr($0, 5); seen = 1; next }
             on && seen && !/^$/ { exit }' "${README_FILE:-$root/README.md}")
[ -n "$block" ] || { echo "no server block in README.md" >&2; exit 1; }

base=$(mktemp -d "${TMPDIR:-/tmp}/tlv-readme-bench.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$base"' EXIT
times=()
for run in $(seq "$runs"); do
  work=$base/$run
  mkdir -p "$work/install"
  cp "$program" "$work/install/TlvISP"
  sox -q -n -r 44100 -c 2 -C 192 "$work/install/music.mp3" synth 5 sine 440 gain -6
  mkfifo "$work/keys"
  export SHOWN=$work/shown
  # The block and the run share one shell, as a reader's terminal would; its
  # background jobs (the server, the recorder) are ended with the run.
  TMPDIR=$work bash -c "$block"'
    trap "" PIPE
    cd "$1/install"
    "$2" --device 0416:5020 --log "$1/usb.log" -- ./TlvISP /I 0 /ID 04165020 /MODE 6 <"$1/keys" 2>"$1/err.txt" | tee "$1/out.txt" |
      perl -MTime::HiRes=time -ne '"'"'
        if (!$done && /Main_Volume: (\d+)/) {
          $first //= time;
          if ($1 > 0) { open(my $f, ">", "$ENV{SHOWN}.new"); printf $f "%.3f\n", time - $first; close $f;
                        rename "$ENV{SHOWN}.new", $ENV{SHOWN}; $done = 1 }
        }'"'"' &
    exec 3>"$1/keys"
    for _ in $(seq 200); do [ -e "$SHOWN" ] && break; sleep 0.1; done
    printf k >&3
    exec 3>&-
    wait $!
    kill $(jobs -p) 2>/dev/null
    wait' _ "$work" "$sim" >"$work/run.log" 2>&1 </dev/null || true
  seconds=$(cat "$work/shown" 2>/dev/null || true)
  echo "run $run: music shown after ${seconds:-?} s"
  times+=("${seconds:-99}")
done
printf '%s\n' "${times[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "median %.3f s over %d runs   (goal < 0.1)\n", t[int((NR + 1) / 2)], NR }'
