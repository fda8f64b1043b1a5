#!/usr/bin/env bash
# Stamping a 64 MiB image with BINSEAL against copying the same file with cp,
# one run each, printed as a ratio. Run by hand with a release build:
#   cmake --preset release && cmake --build --preset release --target BINSEAL
#   bench/binseal/run.sh build/release
set -euo pipefail
build=${1:?usage: run.sh <build folder>}
program=$(realpath "$build/binseal/BINSEAL")
[ -x "$program" ] || { echo "no BINSEAL in $build/binseal" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/binseal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

target=$((64 * 1024 * 1024))
# The largest image that still leaves room for the trailer: the output is
# exactly 64 MiB, the same amount of data cp reads and writes.
head -c $((target - 8)) /dev/urandom > image.bin
cat image.bin > /dev/null  # both runs start with the input in the page cache

now() { date +%s%N; }

start=$(now)
"$program" image.bin "$target" > /dev/null
stamp_ns=$(( $(now) - start ))

start=$(now)
cp image.bin copy.bin
cp_ns=$(( $(now) - start ))

[ "$(stat -c %s image.bin.cksum)" -eq "$target" ] || { echo "unexpected output size" >&2; exit 1; }
awk -v s="$stamp_ns" -v c="$cp_ns" 'BEGIN {
  printf "BINSEAL 64 MiB: %.1f ms\ncp 64 MiB:      %.1f ms\nratio:          %.2f\n", s / 1e6, c / 1e6, s / c
}'
