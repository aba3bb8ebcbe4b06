#!/usr/bin/env bash
# The two shortcuts read back on the host with lnkinfo, a reader of the .lnk
# format that owes nothing to Wine's shell: target, arguments, working
# directory, icon and description for an install directory with spaces,
# after an earlier installation elsewhere has left links to be rewritten.
# Usage: check_links.sh <shortcut_maker.exe>; runs in the Wine prefix of the
# environment (scripts/test sets WINEPREFIX, HOME and DISPLAY).
set -euo pipefail

maker="$1"
old_directory='C:\Old Place\Plovix'
directory='C:\Program Files\Tavrenco Games\Plovix'
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# field <lnkinfo output> <name>: the value after "name ... : ".
field() {
    printf '%s\n' "$1" | grep -P "^\t$2\t+: " | head -n1 | sed 's/^[^:]*: //' || true
}

mapfile -t links < <(wine "$maker" "$old_directory" | tr -d '\r')
[ "${#links[@]}" -eq 2 ] || { echo "FAIL: shortcut_maker gave ${#links[@]} link paths" >&2; exit 1; }
unix_links=()
for link in "${links[@]}"; do
    unix_links+=("$(winepath -u "$link" 2>/dev/null)")
done
cleanup() {
    rm -f "${unix_links[0]}"
    rm -rf "$(dirname "$(dirname "${unix_links[1]}")")"  # ...\Programs\Tavrenco
}
trap cleanup EXIT

wine "$maker" "$directory" >/dev/null

for unix_link in "${unix_links[@]}"; do
    if [ ! -f "$unix_link" ]; then
        fail "no link at $unix_link"
        continue
    fi
    info=$(lnkinfo "$unix_link")
    check() {
        local actual
        actual=$(field "$info" "$1")
        [ "$actual" = "$2" ] || fail "$unix_link: $1 is '$actual', expected '$2'"
    }
    check "Local path" "$directory\\pvlauncher.exe"
    check "Command line arguments" ""
    check "Working directory" "$directory"
    check "Icon location" "$directory\\pvlauncher.exe"
    check "Icon index" "0"
    check "Description" "Plovix"
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "both links hold the launcher of '$directory'"
