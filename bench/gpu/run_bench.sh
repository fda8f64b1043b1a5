#!/usr/bin/env bash
# Whole /I 2 runs over the stand-in display library, run by hand (the report
# alone, without process start-up, is measured by gpu_bench):
#   bench/gpu/run_bench.sh [build folder] [runs]
# Runs a copy of TlvISP with the stand-in beside it, counts from the
# stand-in's log the I2C transfers of one run, and prints the mean wall time
# per run against the sleeps the program must take: 20 ms before every I2C
# write and read, and the 100 ms the ROM-state request waits. Goal: <= 1.03.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
runs=${2:-20}
program=$build/tlvisp/TlvISP
standin=$build/sim/display_library/libatiadlxx.so
for f in "$program" "$standin"; do
  [ -e "$f" ] || { echo "missing $f (build the release preset first)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/tlv-gpu-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$standin" "$work/"
printf 'card bus=3 name="Simulated Graphics Card"\nlog adl.log\n' > "$work/adl_scenario.txt"
cd "$work"

./TlvISP /I 2 </dev/null >report.txt  # warm the page cache, and count one run's transfers
grep -q 'ROM Data ....' report.txt || { echo "the report did not reach the controller:" >&2; cat report.txt >&2; exit 1; }
transfers=$(grep -c '^i2c ' adl.log)
rm -f adl.log

start=$(date +%s%N)
for ((i = 0; i < runs; i++)); do ./TlvISP /I 2 </dev/null >/dev/null; done
end=$(date +%s%N)

awk -v t="$(((end - start) / runs / 1000))" -v n="$transfers" 'BEGIN {
  i2c = n * 20000; sleeps = i2c + 100000
  printf "I2C transfers per run          %8d\n", n
  printf "mean wall time per run         %8d us\n", t
  printf "mandated sleeps                %8d us  (%d x 20 ms + 100 ms)\n", sleeps, n
  printf "wall time / mandated sleeps    %8.3f  (goal <= 1.03)\n", t / sleeps
  printf "wall time / 20 ms sleeps only  %8.3f\n", t / i2c
}'
