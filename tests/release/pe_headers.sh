#!/usr/bin/env bash
# The header checks of pe_checks.py over the installers of both build trees
# and over two installers that scripts/make-installer makes, one for each
# architecture, from one package folder.
# Usage: pe_headers.sh <x86 installer.exe> <x64 installer.exe>
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
x86="${1:?usage: pe_headers.sh <x86 installer.exe> <x64 installer.exe>}"
x64="${2:?usage: pe_headers.sh <x86 installer.exe> <x64 installer.exe>}"
[ -f "$x86" ] || { echo "FAIL: no x86 build at $x86 (scripts/test builds both)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/package/0.1.7/bin"
printf 'launcher\n' > "$work/package/pvlauncher.exe"
printf 'uninstaller\n' > "$work/package/uninstall.exe"
printf '0.1.7\n' > "$work/package/0.1.7/version.txt"
head -c 200000 /dev/urandom > "$work/package/0.1.7/bin/data.bin"
for arch in x86 x64; do
    bash "$root/scripts/make-installer" --arch "$arch" --package "$work/package" --out "$work/custom-$arch.exe" \
        >"$work/make-$arch.log" 2>&1 || { cat "$work/make-$arch.log"; echo "FAIL: make-installer $arch"; exit 1; }
done
# Debian's Python: python3-pefile is installed for it, and a python3 earlier
# on PATH may be another one.
/usr/bin/python3 "$here/pe_checks.py" --installer "$x86" "$x64" \
    --custom "$work/custom-x86.exe" "$work/custom-x64.exe" --custom-version 0.1.7
