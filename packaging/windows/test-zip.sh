#!/usr/bin/env bash
# Checks the Windows zip: exactly the two 32-bit console programs, README and
# licence in one folder, and each program's version resource holding the
# project's version and names.
#   packaging/windows/test-zip.sh build/win32/TlvISP-<version>-win32.zip
set -euo pipefail
zip=$(realpath "${1:?usage: test-zip.sh <zip>}")
root=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "test-zip: $*" >&2; exit 1; }

part() { sed -n "s/^set(TLV_VERSION_$1 \([0-9]*\))$/\1/p" "$root/CMakeLists.txt"; }
major=$(part MAJOR) minor=$(part MINOR) release=$(part RELEASE) build=$(part BUILD)
version="$major.$minor.$release.$build"
folder="TlvISP-$major.$minor.$release-win32"

work=$(mktemp -d "${TMPDIR:-/tmp}/tlvisp-zip.XXXXXX")
trap 'rm -rf "$work"' EXIT
unzip -q "$zip" -d "$work"
listing=$(cd "$work" && find . -type f | sort | tr '\n' ' ')
expected="./$folder/BINSEAL.exe ./$folder/LICENSE ./$folder/README.md ./$folder/TlvISP.exe "
[ "$listing" = "$expected" ] || fail "zip holds: $listing"

# The value after each key in the version resource's strings (UTF-16).
value() { wrestool -x --raw -t16 "$1" | strings -el | awk -v key="$2" 'found { print; exit } $0 == key { found = 1 }'; }
# A 32-bit little-endian word of the fixed part (VS_FIXEDFILEINFO at byte 40).
word() { wrestool -x --raw -t16 "$1" | od -A n -t u4 -j "$2" -N 4 | tr -d ' '; }

for name in TlvISP BINSEAL; do
  exe="$work/$folder/$name.exe"
  case "$(file -b "$exe")" in
    "PE32 executable (console) Intel 80386"*) ;;
    *) fail "$name.exe is not a 32-bit console program: $(file -b "$exe")" ;;
  esac
  deps=$(i686-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z')
  if grep -qE '^(libstdc\+\+|libgcc|libwinpthread)' <<<"$deps"; then fail "$name.exe needs runtime DLLs: $deps"; fi
  [ "$(word "$exe" 40)" = "$((0xFEEF04BD))" ] || fail "$name.exe has no fixed version block"
  for offset in 48 56; do  # file version, then product version
    [ "$(word "$exe" "$offset")" = "$((major << 16 | minor))" ] || fail "$name.exe: version word at $offset"
    [ "$(word "$exe" $((offset + 4)))" = "$((release << 16 | build))" ] || fail "$name.exe: version word at $((offset + 4))"
  done
  for pair in "CompanyName=Talvik" "ProductName=TlvISP" "FileVersion=$version" "ProductVersion=$version" \
              "OriginalFilename=$name.exe"; do
    got=$(value "$exe" "${pair%%=*}")
    [ "$got" = "${pair#*=}" ] || fail "$name.exe: ${pair%%=*} is '$got', not '${pair#*=}'"
  done
  [ -n "$(value "$exe" FileDescription)" ] || fail "$name.exe: no FileDescription"
done
echo "test-zip: $(basename "$zip") ok ($version)"
