#!/usr/bin/env bash
# Wall time of short TlvISP runs against /bin/true, run by hand:
#   bench/frontend/run_bench.sh [path/to/TlvISP] [runs]
# Uses a copy of the program in a temporary folder (it writes TlvISP.ini
# beside itself). Prints each case's median time per run, /bin/true's, the
# difference and the ratio.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
program=${1:-$root/build/release/tlvisp/TlvISP}
runs=${2:-200}
[ -x "$program" ] || { echo "no program at $program (build the release preset first)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tlv-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$program" "$work/TlvISP"
printf 'x' > "$work/x.bin"
cd "$work"

# Median wall time of one run in microseconds, /bin/true's and the case's
# runs taken in turns so that a change in machine load meets both alike.
# Prints "<true us> <case us>".
median_pair_us() {
  local a b t0 t1 t2
  local -a base=() timed=()
  for ((i = 0; i < runs; i++)); do
    t0=${EPOCHREALTIME/[.,]/}
    /bin/true </dev/null >/dev/null 2>&1
    t1=${EPOCHREALTIME/[.,]/}
    "$@" </dev/null >/dev/null 2>&1 || true
    t2=${EPOCHREALTIME/[.,]/}
    base+=($((t1 - t0)))
    timed+=($((t2 - t1)))
  done
  a=$(printf '%s\n' "${base[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
  b=$(printf '%s\n' "${timed[@]}" | sort -n | sed -n "$((runs / 2 + 1))p")
  echo "$a $b"
}

"$work/TlvISP" >/dev/null 2>&1 || true  # warm the page cache
printf '%-34s %8s %8s %8s\n' "case (median of $runs)" "TlvISP" "true" "extra"
for case in "/? (usage text)|/?" "/UL x.bin (no work)|/UL x.bin" "/I 1 (report, failed values)|/I 1"; do
  label=${case%%|*}
  args=${case#*|}
  # shellcheck disable=SC2086
  read -r base t < <(median_pair_us "$work/TlvISP" $args)
  [ -e "$work/TlvISP.ini" ] && { echo "TlvISP.ini left behind by: $label" >&2; exit 1; }
  awk -v l="$label" -v t="$t" -v b="$base" \
    'BEGIN { printf "%-34s %6d us %6d us %6d us  %4.2f x /bin/true\n", l, t, b, t - b, t / b }'
done
