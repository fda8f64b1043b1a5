#!/usr/bin/env bash
# Checks the package's display library for Linux: installed into a throw-away
# root (dpkg --root) with TlvISP, it is found by the system's library search
# and reads the lighting controller of a simulated card over /dev/i2c-N.
#   packaging/linux/test-deb-gpu.sh build/release/tlvisp_<version>_amd64.deb build/release/sim/gpu/tlv-gpu-sim
set -euo pipefail
deb=$(realpath "${1:?usage: test-deb-gpu.sh <package.deb> <tlv-gpu-sim>}")
sim=$(realpath "${2:?usage: test-deb-gpu.sh <package.deb> <tlv-gpu-sim>}")

# TlvISP takes the machine-wide instance lock: with the rights to do so, run
# in a private mount namespace with its own lock folder.
if [ -z "${TLV_DEB_TEST_ISOLATED:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  export TLV_DEB_TEST_ISOLATED=1
  exec unshare --mount --propagation private sh -c \
    'mount -t tmpfs t /run/lock && mount -t tmpfs t /dev/shm && exec "$0" "$@"' "$0" "$deb" "$sim"
fi

fail() { echo "test-deb-gpu: $*" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/tmp}/tlvisp-gpu-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
out=$(dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null -i "$deb" 2>&1) \
  || fail "dpkg cannot install the package: $out"
lib=$root/usr/lib/x86_64-linux-gnu
for f in "$lib/libatiadlxx.so" "$root/usr/bin/tlvisp-i2c-buses"; do
  [ -e "$f" ] || fail "missing ${f#"$root"}"
done

# The throw-away root's library folder stands in for the system's.
# Its own small PCI ID database, so the host's does not change the name.
printf '1002  Vendor\n\t73bf  Simulated Card\n' > "$root/pci.ids"
printf 'pci_ids = %s\n' "$root/pci.ids" > "$root/atiadlxx.conf"
# As root the library reads only a settings file no one else may change.
chmod 644 "$root/atiadlxx.conf"
export LD_LIBRARY_PATH=$lib TLV_ADL_CONFIG=$root/atiadlxx.conf
chip='FW Version ............. 0x00000210'
for interface in 2 3; do
  out=$(timeout 60 "$sim" --card 0000:03:00.0 --bus '9:AMDGPU DM i2c OEM bus' --controller 9:fw=0x210 \
        -- "$root/usr/bin/TlvISP" /I "$interface" </dev/null 2>&1) || fail "/I $interface ended with $?: $out"
  grep -qx 'Adapter: Simulated Card' <<<"$out" || fail "/I $interface found no adapter: $out"
  grep -qxF "$chip" <<<"$out" || fail "/I $interface did not read the controller: $out"
  grep -qxF 'ROM Data ............... LDROM[ OK ] APROM[ OK ]' <<<"$out" || fail "/I $interface: no ROM line: $out"
done
[ ! -e "$root/usr/bin/TlvISP.ini" ] || fail "TlvISP.ini left behind"

# Without i2c-dev the report shows the failed values, at once.
out=$(timeout 30 "$sim" --card 0000:03:00.0 --bus '9:AMDGPU DM i2c OEM bus' --controller 9 --no-i2c-dev \
      -- "$root/usr/bin/TlvISP" /I 2 </dev/null 2>&1) || fail "/I 2 without i2c-dev ended with $?: $out"
grep -qxF 'FW Version ............. 0x00000000' <<<"$out" || fail "/I 2 without i2c-dev: $out"

out=$(timeout 30 "$sim" --card 0000:03:00.0 --bus '9:AMDGPU DM i2c OEM bus' --controller 9:fw=0x210 \
      -- "$root/usr/bin/tlvisp-i2c-buses" --probe 2>&1) || fail "tlvisp-i2c-buses ended with $?: $out"
grep -qF 'probe 0x36 (write a6 00 01 00 00, read 8 bytes from register 00): controller answers, firmware version 0x00000210' <<<"$out" || fail "no probe answer: $out"

dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null -r tlvisp >/dev/null \
  || fail "dpkg cannot remove the package"
[ ! -e "$lib/libatiadlxx.so" ] || fail "removal left the display library"
echo "test-deb-gpu: $(basename "$deb") ok"
