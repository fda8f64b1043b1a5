#!/usr/bin/env bash
# Checks a built Debian package: lintian finds no error, and the package
# installed into a throw-away root (dpkg --root) runs from there.
#   packaging/linux/test-deb.sh build/release/tlvisp_<version>_amd64.deb
set -euo pipefail
deb=$(realpath "${1:?usage: test-deb.sh <package.deb>}")

# TlvISP takes the machine-wide instance lock: with the rights to do so, run
# in a private mount namespace with its own lock folder.
if [ -z "${TLV_DEB_TEST_ISOLATED:-}" ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
  export TLV_DEB_TEST_ISOLATED=1
  exec unshare --mount --propagation private sh -c \
    'mount -t tmpfs t /run/lock && mount -t tmpfs t /dev/shm && exec "$0" "$@"' "$0" "$deb"
fi

fail() { echo "test-deb: $*" >&2; exit 1; }

lintian --fail-on error "$deb" 2>&1 | grep -v 'running with root privileges' || true
lintian --fail-on error "$deb" >/dev/null 2>&1 || fail "lintian reports errors"

root=$(mktemp -d "${TMPDIR:-/tmp}/tlvisp-root.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The throw-away root has no libc6 or libudev1 of its own: the host's serve.
out=$(dpkg --root="$root" --force-depends --force-not-root --force-script-chrootless --log=/dev/null -i "$deb" 2>&1) \
  || fail "dpkg cannot install the package: $out"
[ "$(dpkg --root="$root" -s tlvisp | sed -n 's/^Status: //p')" = "install ok installed" ] || fail "not installed"
for f in usr/bin/TlvISP usr/bin/BINSEAL usr/lib/udev/rules.d/70-tlvisp.rules \
         usr/share/man/man1/TlvISP.1.gz usr/share/man/man1/BINSEAL.1.gz usr/share/doc/tlvisp/copyright; do
  [ -e "$root/$f" ] || fail "missing /$f"
done

expect() {  # expect <exit code> <first line> <command...>
  local code=$1 first=$2 out rc=0
  shift 2
  out=$("$@" </dev/null 2>&1) || rc=$?
  [ "$rc" -eq "$code" ] || fail "$* ended with $rc, not $code: $out"
  [ "$(head -n1 <<<"$out")" = "$first" ] || fail "$* printed: $out"
}
expect 1 "Usage:" "$root/usr/bin/TlvISP" /?
[ ! -e "$root/usr/bin/TlvISP.ini" ] || fail "TlvISP.ini left behind"
expect 1 "Usage:" "$root/usr/bin/BINSEAL"
work=$(mktemp -d "$root/work.XXXXXX")
printf 'abc' > "$work/image.bin"
(cd "$work" && expect 0 "FileSize: 3" "$root/usr/bin/BINSEAL" image.bin 16)
[ "$(stat -c %s "$work/image.bin.cksum")" -eq 16 ] || fail "BINSEAL wrote no 16-byte image"

# Run by a user who may not write the program's folder, TlvISP keeps its
# run-long TlvISP.ini in that user's runtime folder (else a folder of the
# user's own in $TMPDIR), owner-only, and deletes it at the end.
if [ "$(id -u)" -eq 0 ]; then
  user=nobody uid=$(id -u nobody) gid=$(id -g nobody)
  as_user() { setpriv --reuid="$uid" --regid="$gid" --clear-groups -- "$@"; }
  chmod 755 "$root"
else
  user=$(id -un) uid=$(id -u)
  as_user() { "$@"; }
  chmod a-w "$root/usr/bin"
fi
runtime=$(mktemp -d "$root/runtime.XXXXXX") tmp=$(mktemp -d "$root/tmp.XXXXXX") keys=$(mktemp -u "$root/keys.XXXXXX")
chown "$user" "$runtime" "$tmp"
chmod 700 "$runtime"
mkfifo "$keys"
for where in "$runtime" "$tmp/TlvISP-$uid"; do
  if [ "$where" = "$runtime" ]; then vars=(XDG_RUNTIME_DIR="$runtime"); else vars=(-u XDG_RUNTIME_DIR TMPDIR="$tmp"); fi
  out="$root/out.txt"
  # A lighting run waits in PAUSE for a key: the file is looked at meanwhile.
  as_user env "${vars[@]}" "$root/usr/bin/TlvISP" /I 1 /MODE 1 <"$keys" >"$out" 2>&1 &
  pid=$!
  exec 9>"$keys"
  for _ in $(seq 300); do grep -q "Press any key" "$out" && break; sleep 0.1; done
  mode=$(stat -c '%a %U' "$where/TlvISP.ini" 2>&1) || mode="missing: $mode"
  printf ' ' >&9
  exec 9>&-
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || fail "TlvISP run by $user ended with $rc: $(cat "$out")"
  ! grep -q "Unable to write" "$out" || fail "TlvISP run by $user: $(cat "$out")"
  [ "$mode" = "600 $user" ] || fail "TlvISP.ini in $where during the run: $mode"
  [ -z "$(ls -A "$where")" ] || fail "left in $where: $(ls -A "$where")"
done
[ "$(stat -c %a "$tmp/TlvISP-$uid")" = 700 ] || fail "$tmp/TlvISP-$uid is not the user's alone"
[ ! -e "$root/usr/bin/TlvISP.ini" ] || fail "TlvISP.ini left beside the program"
chmod u+w "$root/usr/bin"
rm -rf "$runtime" "$tmp" "$keys" "$root/out.txt"

dpkg --root="$root" --force-not-root --force-script-chrootless --log=/dev/null -r tlvisp >/dev/null || fail "dpkg cannot remove the package"
[ ! -e "$root/usr/bin/TlvISP" ] || fail "removal left TlvISP"
echo "test-deb: $(basename "$deb") ok"
