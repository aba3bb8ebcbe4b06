# No stray copy: installed into the default directory, then unattended into
# another one, the earlier copy is gone once the new one is complete (as
# its record listed it; a file the user added there stays, with the folder
# holding it), the records and both shortcuts name the new directory, and
# a later move leaves nothing of the earlier directory at all. Without a
# record the earlier copy stays as it is, and the log says so.
# Usage: move_directory.sh <installer.exe> <expected files>
source "$(dirname "$0")/journey.sh"
EXPECTED="${2:?usage: $0 <installer.exe> <expected files>}"

default_dir="$DRIVE_C/Program Files/Tavrenco/Plovix"
product_key='HKLM\Software\Tavrenco\Plovix'

# expect_moved_to <unix dir> <Windows dir>: installed there, recorded there,
# both shortcuts to its launcher.
expect_moved_to() {
    local link
    expect_installed_tree "$EXPECTED" "$1"
    [ "$(reg_value "$product_key" InstallPath)" = "$2" ] || fail "InstallPath is not $2"
    [ "$(shortcut_count)" = 2 ] || fail "$(shortcut_count) shortcuts instead of 2"
    while IFS= read -r link; do
        tr -d '\0' < "$link" | grep -aqF "$2\\pvlauncher.exe" || fail "$link does not start $2\\pvlauncher.exe"
    done < <(find "$DRIVE_C" "$HOME" -name 'Plovix.lnk' 2>/dev/null)
    expect_no_staging_folder
}

step "installed into the default directory, a file of the user's added"
reset_prefix
rm -rf "$DRIVE_C/Moved" "$DRIVE_C/Again" "$DRIVE_C/Third"
expect_code 0 /S
printf 'mine\n' > "$default_dir/0.1.6/notes of mine.txt"

step "into another directory: the earlier copy goes, the user's file stays"
expect_code 0 /S '/DIR=C:\Moved'
expect_moved_to "$DRIVE_C/Moved/Tavrenco/Plovix" 'C:\Moved\Tavrenco\Plovix'
left=$(cd "$default_dir" && find . -mindepth 1 | sort | tr '\n' '|')
[ "$left" = './0.1.6|./0.1.6/notes of mine.txt|' ] || fail "the earlier copy is not gone: $left"
expect_logged "$(default_log)" 'earlier installation in C:\Program Files\Tavrenco\Plovix removed'

step "and on again: nothing of the earlier directory stays"
expect_code 0 /S '/DIR=C:\Again'
expect_moved_to "$DRIVE_C/Again/Tavrenco/Plovix" 'C:\Again\Tavrenco\Plovix'
[ ! -e "$DRIVE_C/Moved/Tavrenco/Plovix" ] || fail "the earlier directory is left: $(find "$DRIVE_C/Moved" | head -n 5)"

step "an earlier installation without a record stays as it is"
rm "$DRIVE_C/Again/Tavrenco/Plovix/installation.record"
expect_code 0 /S '/DIR=C:\Third'
expect_moved_to "$DRIVE_C/Third/Tavrenco/Plovix" 'C:\Third\Tavrenco\Plovix'
diff -r "$EXPECTED" "$DRIVE_C/Again/Tavrenco/Plovix" >&2 || fail "the earlier copy without a record was changed"
expect_logged "$(default_log)" 'the earlier installation in C:\Again\Tavrenco\Plovix has no installation record that can be read; it stays'
echo "PASS"
