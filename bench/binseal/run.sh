#!/usr/bin/env bash
# Stamping a 64 MiB image with BINSEAL against copying the same file with cp,
# side by side: the two alternate, each output is removed before the next
# run, and the median of each is compared. Run by hand with a release build:
#   cmake --preset release && cmake --build --preset release --target BINSEAL
#   bench/binseal/run.sh build/release [runs]
set -euo pipefail
build=${1:?usage: run.sh <build folder> [runs]}
runs=${2:-9}
program=$(realpath "$build/binseal/BINSEAL")
[ -x "$program" ] || { echo "no BINSEAL in $build/binseal" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/binseal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

target=$((64 * 1024 * 1024))
# The largest image that still leaves room for the trailer: the output is
# exactly 64 MiB, the same amount of data cp reads and writes.
head -c $((target - 8)) /dev/urandom > image.bin
cat image.bin > /dev/null  # every run starts with the input in the page cache
sync  # and with no write-back of it (or of anything else) still going on

now() { date +%s%N; }
stamp=()
copy=()
for ((i = 0; i < runs; i++)); do
  start=$(now)
  "$program" image.bin "$target" > /dev/null
  stamp+=($(( $(now) - start )))
  [ "$(stat -c %s image.bin.cksum)" -eq "$target" ] || { echo "unexpected output size" >&2; exit 1; }
  rm -f image.bin.cksum

  start=$(now)
  cp image.bin copy.bin
  copy+=($(( $(now) - start )))
  rm -f copy.bin
done

median() { printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
s=$(median "${stamp[@]}")
c=$(median "${copy[@]}")
awk -v s="$s" -v c="$c" -v n="$runs" 'BEGIN {
  printf "median of %d runs each\nBINSEAL 64 MiB: %.1f ms\ncp 64 MiB:      %.1f ms\nratio:          %.2f\n", n, s / 1e6, c / 1e6, s / c
}'
