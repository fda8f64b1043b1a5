#!/usr/bin/env bash
# Cost of a per-zone lighting run against the simulated USB controller, run
# by hand:
#   bench/lighting/run_bench.sh [build folder] [runs]
# Times TlvISP (median of the runs) from start to the end of its PAUSE (end of input answers it at
# once) with /MODE 1 (eight report exchanges) and the same command line
# without /MODE (connect only, nothing sent), all inside one tlv-usb-sim
# session, and prints the lighting run's cost beyond the empty run. Goal:
# at most 10 ms. As root it runs in a private mount namespace, so no other
# TlvISP on the machine can hold the instance lock meanwhile.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
runs=${2:-100}
sim=$build/sim/usb/tlv-usb-sim
program=$build/tlvisp/TlvISP
for f in "$sim" "$program"; do
  [ -x "$f" ] || { echo "missing $f (build the release preset first)" >&2; exit 1; }
done

if [ "$(id -u)" = 0 ] && [ -z "${TLV_BENCH_PRIVATE:-}" ]; then
  exec env TLV_BENCH_PRIVATE=1 unshare --mount --propagation private sh -c \
    'mount -t tmpfs t /run/lock && mount -t tmpfs t /dev/shm && exec "$0" "$@"' "$0" "$build" "$runs"
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tlv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/TlvISP"
cat > "$work/inner.sh" <<'INNER'
#!/usr/bin/env bash
# The three cases take turns, so a change in the machine's load falls on all
# of them alike; each one's median run time is reported.
set -u
runs=$1
once_us() {
  local start end
  start=$(date +%s%N)
  "$@" </dev/null >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
out=$(./TlvISP /I 0 /ID 04165020 /MODE 1 </dev/null)
case $out in *"ReadFile Fail"*|*"Fail ]"*|*"sharing violation"*) echo "lighting run failed: $out" >&2; exit 1 ;; esac
: >empty.us; : >zones.us; : >all.us
for ((i = 0; i < runs; i++)); do
  once_us ./TlvISP /I 0 /ID 04165020 >>empty.us
  once_us ./TlvISP /I 0 /ID 04165020 /MODE 1 >>zones.us
  once_us ./TlvISP /I 0 /ID 04165020 /MODE 1:ff:0:0:50:1 >>all.us
done
empty=$(median <empty.us)
zones=$(median <zones.us)
all=$(median <all.us)
printf '%-44s %8d us (median of %d)\n' "empty run (connect, nothing sent)" "$empty" "$runs"
printf '%-44s %8d us  %+8d us beyond the empty run\n' "per-zone lighting run (8 reports)" "$zones" $((zones - empty))
printf '%-44s %8d us  %+8d us beyond the empty run\n' "all-zones lighting run (1 report)" "$all" $((all - empty))
INNER
chmod +x "$work/inner.sh"
cd "$work"
"$sim" --device 0416:5020 -- ./inner.sh "$runs"
