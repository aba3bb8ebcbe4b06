#!/usr/bin/env bash
# An installer made by scripts/make-installer depends on what the product
# folder holds, not on the file system it lies on:
# - two fresh copies of one folder, made in opposite orders, with other
#   modes and times years apart, give byte-identical installers, for x86
#   and x64;
# - every entry of the embedded package has the fixed date
#   (2024-06-01 12:00 UTC) and one mode, or SOURCE_DATE_EPOCH's date when
#   that is set; a malformed SOURCE_DATE_EPOCH is refused;
# - a ready .7z is embedded as it is, byte for byte;
# - scripts/reproduce --package says the same of the folder, and
#   scripts/lib/compare-installers, which it reports through, names the
#   package resource as where two installers of different packages differ.
set -euo pipefail
source "$(dirname "$0")/checks.sh"
export TZ=UTC

product="$work/product"
mkdir -p "$product/0.1.7/bin" "$product/0.1.7/cache/empty" "$product/0.1.7/locales"
printf 'launcher\n' > "$product/pvlauncher.exe"
printf 'uninstaller\n' > "$product/uninstall.exe"
head -c 150000 /dev/urandom > "$product/0.1.7/bin/core.dll"
printf '0.1.7\n' > "$product/0.1.7/version.txt"
printf '说明\n' > "$product/0.1.7/locales/说明.txt"

# copy_of <to> <umask> <date> [reverse]: the product made anew, entry by
# entry, in name order or its reverse, every entry dated <date>.
copy_of() {
    local to="$1" mask="$2" date="$3" order=()
    [ -z "${4:-}" ] || order=(-r)
    (
        umask "$mask"
        mkdir -p "$to"
        cd "$product"
        find . -mindepth 1 -type d -printf '%P\n' | sort "${order[@]}" | while read -r d; do mkdir -p "$to/$d"; done
        find . -type f -printf '%P\n' | sort "${order[@]}" | while read -r f; do cp "$f" "$to/$f"; done
    )
    find "$to" -exec touch -h -d "$date" {} +
}
copy_of "$work/a/product" 022 "2003-03-03 03:03:03"
copy_of "$work/b/product" 077 "2031-01-31 13:31:31" reverse
[ "$(stat -c %a "$work/b/product/0.1.7/version.txt")" = 600 ] || fail "the second copy did not get other modes"

make_installer() {  # <package> <out> <arch> [env assignment...]
    local package="$1" out="$2" arch="$3"
    shift 3
    env "$@" bash "$root/scripts/make-installer" --arch "$arch" --package "$package" --out "$out" \
        >"$out.log" 2>&1 || { fail "make-installer $arch around $package: $(tail -n 3 "$out.log")"; return 1; }
}

# listing <installer>: "path<TAB>modified<TAB>attributes" of every entry of its package.
listing() {
    7zz e -tpe -so "$1" '.rsrc/1033/BINARY/102' 2>/dev/null > "$1.package.7z"
    7zz l -slt "$1.package.7z" | awk -F' = ' '
        $1 == "Path" { path = $2 } $1 == "Modified" { modified = $2 }
        $1 == "Attributes" { print path "\t" modified "\t" $2 }'
}

for arch in x86 x64; do
    make_installer "$work/a/product" "$work/a/$arch.exe" "$arch" || continue
    make_installer "$work/b/product" "$work/b/$arch.exe" "$arch" || continue
    cmp -s "$work/a/$arch.exe" "$work/b/$arch.exe" \
        && pass "$arch: two copies with other times, modes and order give the same installer" \
        || fail "$arch: the installers of two copies differ: $(cmp "$work/a/$arch.exe" "$work/b/$arch.exe" | head -n1)"
done

if [ -f "$work/a/x64.exe" ] && [ -f "$work/b/x64.exe" ]; then
    listing "$work/b/x64.exe" > "$work/a/listing"
    [ "$(wc -l < "$work/a/listing")" = 10 ] || fail "the package lists $(wc -l < "$work/a/listing") entries, not 10: $(cat "$work/a/listing")"
    odd=$(grep -v -P '\t2024-06-01 12:00:00\.0000000\t(A -rw-r--r--|D drwxr-xr-x)$' "$work/a/listing" || true)
    [ -z "$odd" ] && pass "every entry is dated 2024-06-01 12:00 UTC, with one mode for files and one for folders" \
        || fail "entries with another date or mode: $odd"
    grep -q -P '^0\.1\.7/cache/empty\t' "$work/a/listing" || fail "the empty folder is not in the package"

    make_installer "$work/a/product" "$work/epoch.exe" x64 SOURCE_DATE_EPOCH=1000000000
    if [ -f "$work/epoch.exe" ]; then
        odd=$(listing "$work/epoch.exe" | grep -v -P '\t2001-09-09 01:46:40\.0000000\t' || true)
        [ -z "$odd" ] && pass "with SOURCE_DATE_EPOCH every entry has its date" \
            || fail "entries not dated by SOURCE_DATE_EPOCH: $odd"

        "$root/scripts/lib/compare-installers" x64 "$work/a/x64.exe" "$work/epoch.exe" "$work/compare" \
            > "$work/compare.out" 2>&1 && status=0 || status=$?
        [ "$status" = 1 ] && grep -q '^x64: DIFFERENT' "$work/compare.out" \
            && grep -q '^ *parts/\.rsrc/1033/BINARY/102$' "$work/compare.out" \
            && pass "compare-installers names the package resource where two installers differ" \
            || fail "compare-installers (exit $status) did not say where: $(cat "$work/compare.out")"
    fi
    SOURCE_DATE_EPOCH="1e9" bash "$root/scripts/make-installer" --arch x64 --package "$work/a/product" \
        --out "$work/bad.exe" >"$work/bad.log" 2>&1 && fail "a malformed SOURCE_DATE_EPOCH was taken" \
        || { grep -q "SOURCE_DATE_EPOCH must be whole seconds" "$work/bad.log" \
            && pass "a malformed SOURCE_DATE_EPOCH is refused" \
            || fail "a malformed SOURCE_DATE_EPOCH fails for another reason: $(tail -n 2 "$work/bad.log")"; }
fi

# A ready archive, with times and modes of its own, is not repacked.
(cd "$work/b/product" && 7zz a -t7z -mx=1 -bso0 -bsp0 "$work/ready.7z" .)
if make_installer "$work/ready.7z" "$work/ready.exe" x64; then
    7zz e -tpe -so "$work/ready.exe" '.rsrc/1033/BINARY/102' 2>/dev/null | cmp -s - "$work/ready.7z" \
        && pass "a ready .7z is embedded byte for byte" || fail "the embedded package is not the ready .7z"
fi

bash "$root/scripts/reproduce" --package "$product" --into "$work/reproduce" > "$work/reproduce.out" 2>&1 \
    && status=0 || status=$?
[ "$status" = 0 ] && grep -q '^x86: identical' "$work/reproduce.out" && grep -q '^x64: identical' "$work/reproduce.out" \
    && pass "scripts/reproduce --package finds both architectures identical" \
    || fail "scripts/reproduce --package (exit $status): $(tail -n 5 "$work/reproduce.out")"

verdict
