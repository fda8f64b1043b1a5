#!/usr/bin/env bash
# Wall time of short TlvISP runs against /bin/true, run by hand:
#   bench/frontend/run_bench.sh [path/to/TlvISP] [runs]
# Uses a copy of the program in a temporary folder (it writes TlvISP.ini
# beside itself). Prints the mean time per run and its ratio to /bin/true.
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

# Mean wall time of one run in microseconds.
mean_us() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" </dev/null >/dev/null 2>&1 || true; done
  end=$(date +%s%N)
  echo $(((end - start) / runs / 1000))
}

"$work/TlvISP" >/dev/null 2>&1 || true  # warm the page cache
base=$(mean_us /bin/true)
printf '%-34s %8s us\n' "/bin/true" "$base"
for case in "usage text|" "/UL x.bin (no work)|/UL x.bin" "/I 1 (report, failed values)|/I 1"; do
  label=${case%%|*}
  args=${case#*|}
  # shellcheck disable=SC2086
  t=$(mean_us "$work/TlvISP" $args)
  [ -e "$work/TlvISP.ini" ] && { echo "TlvISP.ini left behind by: $label" >&2; exit 1; }
  awk -v l="TlvISP $label" -v t="$t" -v b="$base" 'BEGIN { printf "%-34s %8d us  %6.1f x /bin/true\n", l, t, t / b }'
done
