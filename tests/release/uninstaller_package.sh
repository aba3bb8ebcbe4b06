#!/usr/bin/env bash
# What scripts/make-installer puts at a package's root as uninstall.exe:
# - a folder or a ready .7z without one gets the project's uninstaller
#   (build/<arch>/app/uninstall.exe), dated and moded as every packed entry;
#   the .7z keeps every other entry as it was;
# - a product's own uninstall.exe stays, and the ready .7z that brings one
#   is embedded byte for byte;
# - --uninstaller <program> puts that one in, in place of the product's
#   own (in a .7z too, whatever the case of its name);
# - --uninstaller none and a chosen file that is no Windows program are
#   refused before anything is built.
# Each installer's package is read back from its resource, as 7-Zip lists it.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
export TZ=UTC

project="$root/build/x64/app/uninstall.exe"
chosen="$work/chosen-uninstall.exe"
printf 'MZ a chosen uninstaller\n' > "$chosen"

# product <folder> [own uninstaller's name]
product() {
    mkdir -p "$1/0.1.7/bin"
    printf 'launcher\n' > "$1/pvlauncher.exe"
    printf '0.1.7\n' > "$1/0.1.7/version.txt"
    head -c 50000 /dev/urandom > "$1/0.1.7/bin/core.dll"
    [ -z "${2:-}" ] || printf 'MZ the product'"'"'s own\n' > "$1/$2"
}

# make <package> <out> [make-installer arguments...]: an installer, its package beside it as <out>.7z.
make() {
    local package="$1" out="$2"
    shift 2
    bash "$root/scripts/make-installer" --arch x64 --package "$package" --out "$out" "$@" >"$out.log" 2>&1 \
        || { fail "make-installer around $package $*: $(tail -n 3 "$out.log")"; return 1; }
    7zz e -tpe -so "$out" '.rsrc/1033/BINARY/102' 2>/dev/null > "$out.7z"
}

# entry <archive> <name>: the bytes of one entry.
entry() { 7zz e -so "$1" "$2" 2>/dev/null; }

# listing <archive>: "path<TAB>modified<TAB>attributes", sorted.
listing() {
    7zz l -slt "$1" | awk -F' = ' '
        $1 == "Path" { path = $2 } $1 == "Modified" { modified = $2 }
        $1 == "Attributes" { print path "\t" modified "\t" $2 }' | sort
}

same_bytes() {  # <what> <archive> <entry> <file>
    if entry "$2" "$3" | cmp -s - "$4"; then pass "$1"; else fail "$1: $3 is not $(basename "$4")"; fi
}

[ -f "$project" ] || { echo "FAIL: no $project"; exit 1; }

product "$work/bare"
if make "$work/bare" "$work/bare.exe"; then
    same_bytes "a folder without uninstall.exe gets the project's uninstaller" "$work/bare.exe.7z" uninstall.exe "$project"
    listing "$work/bare.exe.7z" | grep -q -P '^uninstall\.exe\t2024-06-01 12:00:00\.0000000\tA -rw-r--r--$' \
        && pass "it is dated and moded as every packed entry" \
        || fail "its date or mode: $(listing "$work/bare.exe.7z" | grep '^uninstall')"
fi

(cd "$work/bare" && 7zz a -t7z -mx=1 -bso0 -bsp0 "$work/bare.7z" .)
if make "$work/bare.7z" "$work/bare7z.exe"; then
    same_bytes "a ready .7z without uninstall.exe gets the project's uninstaller" "$work/bare7z.exe.7z" uninstall.exe "$project"
    diff <(listing "$work/bare.7z") <(listing "$work/bare7z.exe.7z" | grep -v '^uninstall\.exe') >/dev/null \
        && pass "every other entry of the .7z is as it was" \
        || fail "the .7z's own entries changed: $(diff <(listing "$work/bare.7z") <(listing "$work/bare7z.exe.7z"))"
fi

product "$work/own" uninstall.exe
if make "$work/own" "$work/own.exe"; then
    same_bytes "a product's own uninstall.exe stays" "$work/own.exe.7z" uninstall.exe "$work/own/uninstall.exe"
fi
(cd "$work/own" && 7zz a -t7z -mx=1 -bso0 -bsp0 "$work/own.7z" .)
if make "$work/own.7z" "$work/own7z.exe"; then
    cmp -s "$work/own7z.exe.7z" "$work/own.7z" && pass "a ready .7z with its own uninstall.exe is embedded byte for byte" \
        || fail "the ready .7z with its own uninstaller was changed"
fi

if make "$work/own" "$work/chosen.exe" --uninstaller "$chosen"; then
    same_bytes "--uninstaller takes the place of the product's own" "$work/chosen.exe.7z" uninstall.exe "$chosen"
fi
product "$work/cased" Uninstall.EXE
(cd "$work/cased" && 7zz a -t7z -mx=1 -bso0 -bsp0 "$work/cased.7z" .)
if make "$work/cased.7z" "$work/cased.exe" --uninstaller "$chosen"; then
    names=$(listing "$work/cased.exe.7z" | cut -f1 | grep -i '^uninstall\.exe$' | tr '\n' ' ')
    [ "$names" = "uninstall.exe " ] && pass "in a .7z, the product's Uninstall.EXE is taken out for the chosen one" \
        || fail "the .7z's uninstallers: $names"
    same_bytes "  and the chosen one is in" "$work/cased.exe.7z" uninstall.exe "$chosen"
fi

for refused in none "$work/bare/0.1.7/version.txt"; do
    if bash "$root/scripts/make-installer" --arch x64 --package "$work/bare" --out "$work/refused.exe" \
        --uninstaller "$refused" >"$work/refused.log" 2>&1; then
        fail "--uninstaller $refused was taken"
    elif grep -q -- "--uninstaller $refused:" "$work/refused.log" && ! grep -q '^==> ' "$work/refused.log" \
        && [ ! -e "$work/refused.exe" ]; then
        pass "--uninstaller $refused is refused before anything is built"
    else
        fail "--uninstaller $refused failed otherwise: $(tail -n 3 "$work/refused.log")"
    fi
done

verdict
