# The unattended mode as a deployment tool uses it: each run shows no window
# at all, ends by itself with the code that says how it went, never starts
# the product, and leaves files and records as that code says.
# Usage: unattended.sh <installer.exe> <package.7z> <hold_file.exe> <expected files>
source "$(dirname "$0")/journey.sh"
PACKAGE="${2:?usage: $0 <installer.exe> <package.7z> <hold_file.exe> <expected files>}"
HOLDER="${3:?usage: $0 <installer.exe> <package.7z> <hold_file.exe> <expected files>}"
EXPECTED="${4:?usage: $0 <installer.exe> <package.7z> <hold_file.exe> <expected files>}"
SAMPLE_INSTALLER="$INSTALLER"

work=$(mktemp -d)
default_dir="$DRIVE_C/Program Files/Tavrenco/Plovix"
# /LOG takes a full path on a drive; C: is the prefix's own folder.
logs="$DRIVE_C/plovix-logs"
trap 'finish_journey; rm -rf "$work" "$logs"' EXIT
rm -rf "$logs"
mkdir -p "$logs"

# expect_installed <unix dir> <InstallPath as recorded>: the package's files,
# the records and both shortcuts; the product was not started.
expect_installed() {
    expect_installed_tree "$EXPECTED" "$1"
    [ "$(reg_value 'HKLM\Software\Tavrenco\Plovix' InstallPath)" = "$2" ] || fail "InstallPath is not $2"
    [ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix' DisplayVersion)" = 0.1.6 ] \
        || fail "no uninstall record"
    [ "$(shortcut_count)" = 2 ] || fail "$(shortcut_count) shortcuts instead of 2"
    [ ! -e "$1/pvlauncher-ran.txt" ] || fail "the product was started"
    expect_no_staging_folder
}

step "default directory, logged where /LOG says"
reset_prefix
expect_code 0 /S '/LOG=C:\plovix-logs\installed.log'
expect_installed "$default_dir" 'C:\Program Files\Tavrenco\Plovix'
expect_logged "$logs/installed.log" 'mode interactive unattended' 'desktop user: found' \
    'check: accepted' 'staging folder: ' 'package unpacked' 'installed into C:\Program Files\Tavrenco\Plovix' 'exit code 0'

step "a directory with spaces, switches in any case"
reset_prefix
rm -rf "$DRIVE_C/Plovix Unattended"
expect_code 0 /verysilent '/dir=C:\Plovix Unattended\Apps'
expect_installed "$DRIVE_C/Plovix Unattended/Apps/Tavrenco/Plovix" 'C:\Plovix Unattended\Apps\Tavrenco\Plovix'
[ ! -e "$default_dir" ] || fail "files went to the default directory too"

step "update into the recorded directory"
reset_prefix
rm -rf "$DRIVE_C/Update Target"
set_value 'HKLM\Software\Tavrenco\Plovix' InstallPath 'C:\Update Target\Plovix'
expect_code 0 update /S '/LOG=C:\plovix-logs\installed.log'
expect_installed "$DRIVE_C/Update Target/Plovix" 'C:\Update Target\Plovix'
# An earlier log of ours is appended to.
[ "$(grep -c 'log:Start\.\.\.' "$logs/installed.log")" = 2 ] || fail "the earlier log was not appended to"
expect_logged "$logs/installed.log" 'installed into C:\Update Target\Plovix'

step "a bad switch: nothing done, nothing written"
reset_prefix
rm -f "$(default_log)"
expect_code 1639 /S /bogus
[ ! -e "$(default_log)" ] || fail "a refused run wrote the log"
[ ! -e "$default_dir" ] || fail "a refused run made the directory"
expect_nothing_recorded

step "/LOG naming the hosts file, with a line break in an argument: the file unchanged"
reset_prefix
hosts="$DRIVE_C/windows/system32/drivers/etc/hosts"
cp "$hosts" "$work/hosts.before"
expect_code 1639 /S '/LOG=C:\windows\system32\drivers\etc\hosts' $'x\r\n10.6.6.6 update.example.com\r\n'
cmp -s "$hosts" "$work/hosts.before" || fail "a refused run changed the hosts file"
# Accepted, it is still no log of ours: the run ends before anything is done.
expect_code 1622 /S '/LOG=C:\windows\system32\drivers\etc\hosts'
cmp -s "$hosts" "$work/hosts.before" || fail "the hosts file was written as a log"
[ ! -e "$default_dir" ] || fail "a run without its log made the directory"
expect_nothing_recorded

step "/LOG that cannot be opened: 1622, nothing done"
for log in 'C:\no\such\folder\x.log' 'relative.log' 'C:\plovix-logs\nul.log'; do
    expect_code 1622 /S "/LOG=$log"
    [ ! -e "$default_dir" ] || fail "a run without its log ($log) made the directory"
done
[ ! -e "$DRIVE_C/no" ] || fail "a folder was made for the log"
expect_nothing_recorded

step "another installer running"
reset_prefix
open_directory_view
first=$INSTALLER_PID
first_code_file=$INSTALLER_CODE_FILE
expect_code 1618 /S
kill -0 "$first" 2>/dev/null || fail "the running installer ended"
INSTALLER_PID=$first INSTALLER_CODE_FILE=$first_code_file exit_through "$BUTTON_LEFT_POINT"
[ ! -e "$default_dir/pvlauncher.exe" ] || fail "the refused run installed"

step "a held file: copying fails"
reset_prefix
mkdir -p "$default_dir/0.1.6"
ready="$work/held"
wine "$HOLDER" 'C:\Program Files\Tavrenco\Plovix\0.1.6\version.txt' "$(windows_path "$ready")" >/dev/null 2>&1 &
wait_for_file "$ready" "$HANG_BOUND" || fail "the file could not be held"
expect_code 1603 /S '/log=C:\plovix-logs\held.log'
expect_logged "$logs/held.log" 'copy failed at C:\Program Files\Tavrenco\Plovix\0.1.6\version.txt, last error is 32' \
    'exit code 1603'
expect_nothing_recorded
expect_no_staging_folder
stop_prefix

step "a damaged package"
cp "$PACKAGE" "$work/damaged.7z"
# Zeros over packed data past the header's start, as in damaged_package.sh.
dd if=/dev/zero of="$work/damaged.7z" bs=1 seek=20000 count=512 conv=notrunc status=none
"$E2E_ROOT/scripts/make-installer" --arch x64 --package "$work/damaged.7z" --out "$work/damaged-installer.exe" \
    >"$work/make-installer.log" 2>&1 || { cat "$work/make-installer.log" >&2; fail "scripts/make-installer failed"; }
INSTALLER="$work/damaged-installer.exe"
reset_prefix
expect_code 1620 /S '/LOG=C:\plovix-logs\damaged.log'
expect_logged "$logs/damaged.log" 'package damaged, decoder result' 'exit code 1620'
[ -z "$(find "$default_dir" -type f 2>/dev/null)" ] || fail "files were installed from a damaged package"
expect_nothing_recorded
expect_no_staging_folder
INSTALLER="$SAMPLE_INSTALLER"
echo "PASS"
