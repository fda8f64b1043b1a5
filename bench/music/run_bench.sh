#!/usr/bin/env bash
# The music run's report rate and CPU use against a bare loop, run by hand:
#   bench/music/run_bench.sh [build folder] [seconds] [turns]
# Starts a private PulseAudio server with a null sink (runtime files in a
# temporary folder) and, in each turn, runs one after another against one
# simulated USB controller (tlv-usb-sim):
#   - TlvISP /MODE 6 with a sine tone as music.mp3 (left out with NO_MUSIC=1),
#   - TlvISP /MODE 6 with no music file (the meter and the reports alone),
#   - music_bare_loop: the same reports on the same node at the same cycle
#     (10 ms sleep, one write, one read), and nothing else.
# Each run is measured over a steady window that leaves out the start-up:
# reports the controller received, and the CPU time of the measured process.
# The two ratios, over all turns: the meter-only run's CPU over the bare
# loop's (goal <= 2), and its report rate over the bare loop's (goal >= 0.97).
# Where perf can count a process's system calls, a third figure: system
# calls per report, which the CPU ratio follows on machines (sandboxes)
# where a system call costs far more than the work around it.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# Private lock and shared-memory folders: a ten-second run holds the
# machine-wide run lock, which would turn away every other run on the
# machine meanwhile (and theirs would hold this one up).
if [ -z "${TLV_BENCH_PRIVATE:-}" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  exec unshare --mount --propagation private env TLV_BENCH_PRIVATE=1 "$0" "$@"
fi
if [ -n "${TLV_BENCH_PRIVATE:-}" ]; then
  mount -t tmpfs -o mode=1777 tmpfs /run/lock && mount -t tmpfs -o mode=1777 tmpfs /dev/shm ||
    { echo "cannot make private lock folders" >&2; exit 1; }
fi
build=${1:-$root/build/release}
seconds=${2:-10}
turns=${3:-3}
program=$build/tlvisp/TlvISP
sim=$build/sim/usb/tlv-usb-sim
bare=$build/bench/music/music_bare_loop
for f in "$program" "$sim" "$bare"; do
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
mkdir -p "$work/home" "$work/runtime" "$work/music" "$work/meter" "$work/bare"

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
pacat --record --raw --latency-msec=10 -d test.monitor >/dev/null 2>&1 &
recorder_pid=$!

cp "$program" "$work/music/TlvISP"
cp "$program" "$work/meter/TlvISP"
cp "$bare" "$work/bare/bare_loop"
[ -n "${NO_MUSIC:-}" ] ||
  sox -q -n -r 44100 -c 2 -C 192 "$work/music/music.mp3" synth $(((seconds + 5) * turns * 3)) sine 440 gain -6

# CPU time in nanoseconds, all threads of the process (the scheduler's
# count: clock ticks are too coarse for a load of a few per cent).
cpu_ns() { cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d\n", s }'; }

# measure NAME COMMAND...: runs the command under the simulator and sets
# r, c and ns to the reports, CPU nanoseconds and nanoseconds of its steady
# window. TlvISP ends with a key,
# the bare loop with SIGTERM.
measure() {
  local name=$1
  shift
  local log=$work/$name.log
  rm -f "$log" "$work/keys"
  mkfifo "$work/keys"
  "$sim" --device 0416:5020 --log "$log" -- "$@" <"$work/keys" >"$work/$name.out" 2>"$work/$name.err" &
  run_pid=$!
  exec 3>"$work/keys"  # holds the input open until the key
  sleep 2  # start-up: connect, audio server, first reports
  local pid
  pid=$(pgrep -f -x "$*" | head -n 1)
  [ -n "$pid" ] || { echo "$name is not running" >&2; cat "$work/$name.err" >&2; exit 1; }
  local r0 c0 t0 r1 c1 t1
  r0=$(grep -c ' rx ' "$log" || true); c0=$(cpu_ns "$pid"); t0=$(date +%s%N)
  sleep "$seconds"
  r1=$(grep -c ' rx ' "$log" || true); c1=$(cpu_ns "$pid"); t1=$(date +%s%N)
  # Counting system calls costs the process some of its own: a window of
  # its own, after the CPU's.
  local r2 r3
  sc=0 scr=0
  if [ -n "$perf_ok" ]; then
    r2=$(grep -c ' rx ' "$log" || true)
    perf stat -e raw_syscalls:sys_enter -x, -o "$work/$name.perf" -p "$pid" -- sleep 2 2>/dev/null
    r3=$(grep -c ' rx ' "$log" || true)
    sc=$(awk -F, '/raw_syscalls/ { print $1 + 0 }' "$work/$name.perf") scr=$((r3 - r2))
  fi
  if [ "$name" = bare ]; then kill -TERM "$pid"; else printf 'k' >&3; fi
  exec 3>&-
  wait "$run_pid" || { echo "the $name run failed" >&2; cat "$work/$name.err" >&2; exit 1; }
  run_pid=
  r=$((r1 - r0)) c=$((c1 - c0)) ns=$((t1 - t0))
}

perf_ok=
perf stat -e raw_syscalls:sys_enter -x, -o /dev/null -- true 2>/dev/null && perf_ok=1

line() {  # line LABEL reports cpu-ns ns syscalls reports-while-counted
  awk -v l="$1" -v r="$2" -v c="$3" -v ns="$4" -v sc="$5" -v scr="$6" 'BEGIN {
    s = ns / 1e9
    printf "  %-6s %6d reports in %6.2f s  %6.1f /s  CPU %6.2f %% of a core", l, r, s, r / s, 100 * c / ns
    if (sc > 0 && scr > 0) printf "  %5.1f system calls a report", sc / scr
    printf "\n" }'
}

declare -A sum_r sum_c sum_ns sum_sc sum_scr
for kind in music meter bare; do sum_r[$kind]=0; sum_c[$kind]=0; sum_ns[$kind]=0; sum_sc[$kind]=0; sum_scr[$kind]=0; done
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for turn in $(seq "$turns"); do
  echo "turn $turn"
  for kind in music meter bare; do
    case $kind in
      music) [ -z "${NO_MUSIC:-}" ] || continue
             set -- "$work/music/TlvISP" /I 0 /ID 04165020 /MODE 6 ;;
      meter) set -- "$work/meter/TlvISP" /I 0 /ID 04165020 /MODE 6 ;;
      bare) set -- "$work/bare/bare_loop" /dev/hidraw0 ;;
    esac
    measure "$kind" "$@"
    line "$kind" "$r" "$c" "$ns" "$sc" "$scr"
    sum_r[$kind]=$((sum_r[$kind] + r)); sum_c[$kind]=$((sum_c[$kind] + c)); sum_ns[$kind]=$((sum_ns[$kind] + ns))
    sum_sc[$kind]=$((sum_sc[$kind] + sc)); sum_scr[$kind]=$((sum_scr[$kind] + scr))
  done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "all turns"
for kind in music meter bare; do
  [ "${sum_ns[$kind]}" -gt 0 ] && line "$kind" "${sum_r[$kind]}" "${sum_c[$kind]}" "${sum_ns[$kind]}" "${sum_sc[$kind]}" "${sum_scr[$kind]}"
done
awk -v mr="${sum_r[meter]}" -v mc="${sum_c[meter]}" -v mns="${sum_ns[meter]}" \
    -v br="${sum_r[bare]}" -v bc="${sum_c[bare]}" -v bns="${sum_ns[bare]}" \
    -v msc="${sum_sc[meter]}" -v bsc="${sum_sc[bare]}" -v mscr="${sum_scr[meter]}" -v bscr="${sum_scr[bare]}" 'BEGIN {
  cpu = (bc > 0) ? (mc / mns) / (bc / bns) : -1
  rate = (br > 0) ? (mr / mns) / (br / bns) : -1
  printf "CPU ratio  (meter-only / bare loop)  %5.2f   (goal <= 2)\n", cpu
  printf "rate ratio (meter-only / bare loop)  %5.3f   (goal >= 0.97)\n", rate
  if (msc > 0 && bsc > 0 && mscr > 0 && bscr > 0)
    printf "system calls a report (meter-only / bare loop)  %5.2f\n", (msc / mscr) / (bsc / bscr)
}'
if [ -z "${NO_MUSIC:-}" ]; then
  levels=$(grep -o 'Main_Volume: [0-9]*' "$work/music.out" | sort | uniq -c | sort -rn | head -n 3 |
    awk '{ printf "%s x %s  ", $1, $3 }')
  echo "most frequent levels with music (last turn): $levels"
fi
