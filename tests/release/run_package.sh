#!/usr/bin/env bash
# scripts/run --package drives an installer of another version than the
# built-in sample's 0.1.6: it finds the window by the package's version
# (titled Plovix0.1.7安装程序), installs into the proposed directory and says
# so. In a Wine prefix and a private Xvfb of its own, which it ends.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"

work=$(mktemp -d)
prefix="$work/prefix"
trap 'WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true; rm -rf "$work"' EXIT

mkdir -p "$work/package/0.1.7/bin"
printf 'launcher\n' > "$work/package/pvlauncher.exe"
printf 'uninstaller\n' > "$work/package/uninstall.exe"
printf '0.1.7\n' > "$work/package/0.1.7/version.txt"
printf 'core\n' > "$work/package/0.1.7/bin/pvcore.dll"

status=0
WINEPREFIX="$prefix" bash "$root/scripts/run" --package "$work/package" --screenshot "$work/run.png" \
    > "$work/run.out" 2> "$work/run.err" || status=$?
cat "$work/run.out"
if [ "$status" != 0 ]; then
    echo "FAIL: scripts/run exited with $status: $(tail -n 3 "$work/run.err")"
    exit 1
fi
failures=0
grep -qx 'outcome: installed (finished view), installer closed with exit code 0' "$work/run.out" \
    || { echo "FAIL: scripts/run did not report the installation"; failures=$((failures + 1)); }
grep -qxF 'install directory: C:\Program Files\Tavrenco\Plovix' "$work/run.out" \
    || { echo "FAIL: scripts/run did not report the directory"; failures=$((failures + 1)); }
[ "$(cat "$prefix/drive_c/Program Files/Tavrenco/Plovix/0.1.7/version.txt" 2>/dev/null)" = 0.1.7 ] \
    || { echo "FAIL: the 0.1.7 folder is not installed"; failures=$((failures + 1)); }
[ -s "$work/run.png" ] || { echo "FAIL: no screenshot"; failures=$((failures + 1)); }
echo "$failures failures"
[ "$failures" -eq 0 ]
