#!/usr/bin/env bash
# The music run's report rate and CPU use, run by hand:
#   bench/music/run_bench.sh [build folder] [seconds]
# Starts a private PulseAudio server with a null sink (runtime files in a
# temporary folder), plays a sine tone as music.mp3 and runs TlvISP /MODE 6
# against one simulated USB controller (tlv-usb-sim) for the given time.
# Counts the reports the controller received and the CPU time of the TlvISP
# process over a steady window that leaves out the start-up. NO_MUSIC=1
# leaves music.mp3 out (the meter and the reports alone).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
seconds=${2:-10}
program=$build/tlvisp/TlvISP
sim=$build/sim/usb/tlv-usb-sim
for f in "$program" "$sim"; do
  [ -x "$f" ] || { echo "not built: $f (build the release preset first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tlv-music-bench.XXXXXX")
server_pid=
recorder_pid=
run_pid=
cleanup() {
  for pid in $run_pid $recorder_pid $server_pid; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/home" "$work/runtime" "$work/install"

export HOME=$work/home PULSE_RUNTIME_PATH=$work/runtime PULSE_STATE_PATH=$work/runtime PULSE_COOKIE=$work/home/cookie
pulseaudio --daemonize=no --system=false --exit-idle-time=-1 --disallow-exit=no -n --use-pid-file=no \
  --disable-shm=yes --log-target=stderr \
  --load='module-null-sink sink_name=test rate=48000 channels=2' \
  --load="module-native-protocol-unix auth-anonymous=1 socket=$work/native" 2>"$work/server.log" &
server_pid=$!
export PULSE_SERVER=unix:$work/native
for _ in $(seq 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
pactl info >/dev/null || { echo "audio server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
# A low-latency recorder keeps the idle null sink from holding new streams back.
pacat --record --raw --latency-msec=10 -d test.monitor >/dev/null &
recorder_pid=$!

cp "$program" "$work/install/TlvISP"
[ -n "${NO_MUSIC:-}" ] || sox -q -n -r 44100 -c 2 -C 192 "$work/install/music.mp3" synth $((seconds + 5)) sine 440 gain -6

mkfifo "$work/keys"
"$sim" --device 0416:5020 --log "$work/usb.log" -- "$work/install/TlvISP" /I 0 /ID 04165020 /MODE 6 \
  <"$work/keys" >"$work/out.txt" 2>"$work/err.txt" &
run_pid=$!
exec 3>"$work/keys"  # holds the input open until the key

reports() { grep -c ' rx ' "$work/usb.log" 2>/dev/null || echo 0; }
tlvisp_pid() { pgrep -f -x "$work/install/TlvISP /I 0 /ID 04165020 /MODE 6" | head -n 1; }
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

sleep 2  # start-up: connect, audio server, first reports
pid=$(tlvisp_pid)
[ -n "$pid" ] || { echo "TlvISP is not running" >&2; cat "$work/err.txt" >&2; exit 1; }
r0=$(reports); c0=$(cpu_ticks "$pid"); t0=$(date +%s%N)
sleep "$seconds"
r1=$(reports); c1=$(cpu_ticks "$pid"); t1=$(date +%s%N)
printf 'k' >&3
exec 3>&-
wait "$run_pid" || { echo "the run failed" >&2; exit 1; }
run_pid=

hz=$(getconf CLK_TCK)
awk -v r=$((r1 - r0)) -v c=$((c1 - c0)) -v ns=$((t1 - t0)) -v hz="$hz" 'BEGIN {
  s = ns / 1e9
  printf "window              %8.2f s\n", s
  printf "reports received    %8d\n", r
  printf "reports per second  %8.1f   (goal >= 95)\n", r / s
  printf "TlvISP CPU          %8.2f %% of a core   (goal < 2)\n", 100 * c / hz / s
}'
levels=$(grep -o 'Main_Volume: [0-9]*' "$work/out.txt" | sort | uniq -c | sort -rn | head -n 3 | awk '{ printf "%s x %s  ", $1, $3 }')
echo "most frequent levels: $levels"
