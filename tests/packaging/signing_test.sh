#!/usr/bin/env bash
# signing_test.sh <source folder> <win64 build folder>
# The signing step against a throw-away CA that openssl makes here: each
# refused certificate gives one clear line and no signed file; a file without
# a password, an RC2-40 file and the nested SHA-1 and SHA-256 pair sign and
# verify; a signed build's driver images and program verify against the CA
# (and only it), with both signatures; the win64 build's four Windows files
# sign and verify the same way; and the driver suite runs under wine64 on the
# signed x64 image.
set -euo pipefail
src=$(cd "$1" && pwd)
win=$(cd "$2" && pwd)
sign=$src/scripts/sign-file
for tool in openssl osslsigncode; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/bootstrap installs it)"; exit 1; }
done
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tlv-signing.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# --- A CA, a code-signing certificate, an expired one and one for servers.
export PASS='throw away 1'
cat >ca.cnf <<'CNF'
[ca]
default_ca = test_ca
[test_ca]
dir = .
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
copy_extensions = none
[any]
commonName = supplied
[code]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
[server]
basicConstraints = critical,CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
[root]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
CNF
mkdir issued && : >index.txt && echo 01 >serial
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=TlvISP test CA" \
  -config ca.cnf -extensions root >/dev/null 2>&1
openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 -subj "/CN=Other CA" \
  -config ca.cnf -extensions root >/dev/null 2>&1
issue() {  # issue <name> <extensions> [ca options...]
  local name=$1 ext=$2
  shift 2
  openssl req -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" -subj "/CN=TlvISP $name" >/dev/null 2>&1
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -extensions "$ext" -in "$name.csr" \
    -out "$name.pem" "$@" >/dev/null 2>&1
  openssl pkcs12 -export -inkey "$name.key" -in "$name.pem" -certfile ca.pem -out "$name.p12" -passout env:PASS
}
issue code code -days 2
issue expired code -startdate 20200101000000Z -enddate 20210101000000Z
issue server server -days 2
# The code-signing certificate as release engineers also get it: without a
# password, and encrypted with RC2-40 as older Windows versions and many
# vendors export it (which OpenSSL 3 reads only with its legacy provider).
openssl pkcs12 -export -inkey code.key -in code.pem -certfile ca.pem -out empty.p12 -passout pass:
openssl pkcs12 -export -legacy -inkey code.key -in code.pem -certfile ca.pem -out rc2.p12 -passout env:PASS
# (Without the legacy provider openssl names the cipher, then fails on it.)
info=$(openssl pkcs12 -in rc2.p12 -passin env:PASS -info -noout 2>&1 || true)
grep -q 'pbeWithSHA1And40BitRC2-CBC' <<<"$info" || fail "rc2.p12 is not RC2-40 encrypted"

# --- Refusals: exit 1, one line on standard error, nothing on standard
# output, and the file gone (a build then makes it again).
refused() {  # refused <expected line> <environment...>
  local expected=$1
  shift
  cp "$win/binseal/BINSEAL.exe" target.exe
  local rc=0
  env -u TLV_SIGN_PKCS12 -u TLV_SIGN_PASSWORD -u TLV_SIGN_TIMESTAMP_URL -u TLV_SIGN_DIGESTS "$@" "$sign" target.exe \
    >out 2>err || rc=$?
  [ "$rc" -eq 1 ] || fail "'$expected': exit $rc"
  [ "$(cat err)" = "$expected" ] || fail "expected '$expected', got '$(cat err)'"
  [ ! -s out ] || fail "'$expected': standard output: $(cat out)"
  [ ! -e target.exe ] || fail "'$expected': the unsigned file is left"
}
refused "signing target.exe: TLV_SIGN_PKCS12 is not set (the PKCS#12 file of the code-signing certificate)"
refused "signing target.exe: cannot read the certificate file $tmp/none.p12" TLV_SIGN_PKCS12="$tmp/none.p12" TLV_SIGN_PASSWORD="$PASS"
refused "signing target.exe: TLV_SIGN_PASSWORD is not set (the password of $tmp/code.p12)" TLV_SIGN_PKCS12="$tmp/code.p12"
refused "signing target.exe: wrong password for $tmp/code.p12" TLV_SIGN_PKCS12="$tmp/code.p12" TLV_SIGN_PASSWORD="wrong"
refused "signing target.exe: wrong password for $tmp/rc2.p12" TLV_SIGN_PKCS12="$tmp/rc2.p12" TLV_SIGN_PASSWORD="wrong"
refused "signing target.exe: wrong password for $tmp/empty.p12" TLV_SIGN_PKCS12="$tmp/empty.p12" TLV_SIGN_PASSWORD="$PASS"
refused "signing target.exe: $tmp/ca.pem is not a readable PKCS#12 file" TLV_SIGN_PKCS12="$tmp/ca.pem" TLV_SIGN_PASSWORD="$PASS"
head -c 3000 rc2.p12 >cut.p12
refused "signing target.exe: $tmp/cut.p12 is not a readable PKCS#12 file" TLV_SIGN_PKCS12="$tmp/cut.p12" TLV_SIGN_PASSWORD="$PASS"
refused "signing target.exe: TLV_SIGN_DIGESTS is 'sha1' (sha256, or sha1,sha256 for both signatures)" \
  TLV_SIGN_PKCS12="$tmp/code.p12" TLV_SIGN_PASSWORD="$PASS" TLV_SIGN_DIGESTS=sha1
refused "signing target.exe: the certificate in $tmp/expired.p12 has expired (Jan  1 00:00:00 2021 GMT)" \
  TLV_SIGN_PKCS12="$tmp/expired.p12" TLV_SIGN_PASSWORD="$PASS"
refused "signing target.exe: the certificate in $tmp/server.p12 is not a code-signing certificate" \
  TLV_SIGN_PKCS12="$tmp/server.p12" TLV_SIGN_PASSWORD="$PASS"
refused "signing target.exe: $tmp/no-tool/osslsigncode is missing (scripts/bootstrap installs osslsigncode)" \
  TLV_OSSLSIGNCODE="$tmp/no-tool/osslsigncode" TLV_SIGN_PKCS12="$tmp/code.p12" TLV_SIGN_PASSWORD="$PASS"

export TLV_SIGN_PKCS12=$tmp/code.p12 TLV_SIGN_PASSWORD=$PASS
verifies() {  # verifies <file> [digests]: against the test CA, and not against another
  local want=${2:-SHA256}
  osslsigncode verify -CAfile ca.pem -in "$1" >verify.log 2>&1 || { fail "$1 does not verify"; cat verify.log; }
  # One good signature per digest, in this order (the first is the primary
  # one, the others nested in it).
  local got
  got=$(sed -n 's/^Message digest algorithm: *//p' verify.log | paste -sd' ')
  [ "$got" = "$want" ] || { fail "$1: signatures $got, expected $want"; cat verify.log; }
  [ "$(grep -c '^Signature verification: ok' verify.log)" -eq "$(wc -w <<<"$want")" ] ||
    { fail "$1: not every signature verifies"; cat verify.log; }
  ! osslsigncode verify -CAfile other-ca.pem -in "$1" >/dev/null 2>&1 || fail "$1 verifies against another CA"
}

# --- The certificate files release engineers meet, and both signatures.
signs() {  # signs <digests expected> <environment...>
  local want=$1
  shift
  cp "$win/binseal/BINSEAL.exe" target.exe
  env "$@" "$sign" target.exe >out 2>err || fail "$*: exit $?: $(cat err)"
  [ ! -s out ] && [ ! -s err ] || fail "$*: said $(cat out err)"
  verifies target.exe "$want"
}
signs SHA256 TLV_SIGN_PKCS12="$tmp/empty.p12" TLV_SIGN_PASSWORD=
signs SHA256 TLV_SIGN_PKCS12="$tmp/rc2.p12"
signs "SHA1 SHA256" TLV_SIGN_DIGESTS=sha1,sha256
signs "SHA1 SHA256" TLV_SIGN_DIGESTS=sha1,sha256 TLV_SIGN_PKCS12="$tmp/empty.p12" TLV_SIGN_PASSWORD=

# --- A signed build: driver images and BINSEAL from a fresh win64 configure
# with TLV_SIGN=ON (TlvISP.exe is signed by the same step).
# It signs with the nested pair: the build hands its setting to the step.
cmake -S "$src" -B signed-build -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mingw-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DTLV_BUILD_TESTS=OFF -DTLV_SIGN=ON -DTLV_SIGN_DIGESTS=sha1,sha256 >configure.log 2>&1 ||
  { cat configure.log; fail "signed configure"; }
cmake --build signed-build --target tlvdrv103_images BINSEAL -j2 >build.log 2>&1 || { tail -n 30 build.log; fail "signed build"; }
for f in signed-build/driver/x86/TlvDrv103.sys signed-build/driver/x64/TlvDrv103.sys signed-build/binseal/BINSEAL.exe; do
  verifies "$f" "SHA1 SHA256"
done
# A signing step that fails stops the build with its line.
rm -f signed-build/driver/x64/TlvDrv103.sys
if TLV_SIGN_PASSWORD=wrong cmake --build signed-build --target tlvdrv103_images >bad-build.log 2>&1; then
  fail "the build succeeded with a wrong password"
fi
grep -qx "signing TlvDrv103.sys: wrong password for $tmp/code.p12" bad-build.log || { fail "no clear line"; tail bad-build.log; }
[ ! -e signed-build/driver/x64/TlvDrv103.sys ] || fail "an unsigned driver image is left after the failed build"

# --- The win64 build's files: unsigned as built, signed and verified here.
mkdir signed
for f in driver/x86/TlvDrv103.sys driver/x64/TlvDrv103.sys tlvisp/TlvISP.exe binseal/BINSEAL.exe; do
  copy=signed/$(echo "$f" | tr / _)
  cp "$win/$f" "$copy"
  ! osslsigncode verify -CAfile ca.pem -in "$copy" >/dev/null 2>&1 || fail "$f is signed as built"
  "$sign" "$copy" || fail "signing $f"
  verifies "$copy"
done
cmp -s "$win/binseal/BINSEAL.exe" signed/binseal_BINSEAL.exe && fail "signing changed nothing"

# --- The driver suite on the signed x64 image under wine64.
image="Z:$(echo "$tmp/signed/driver_x64_TlvDrv103.sys" | tr / '\\')"
if ! TLV_DRIVER_X64_IMAGE="$image" "$src/scripts/wine-run" --own-session "$win/tests/platform/driver/platform_driver_test.exe" \
     --gtest_filter='DriverTest.*' >driver.log 2>&1; then
  cat driver.log
  fail "the driver suite on the signed image"
fi
grep -q '\[  PASSED  \] 1 test' driver.log || { cat driver.log; fail "the driver suite ran no test"; }

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "signing: all checks passed"
