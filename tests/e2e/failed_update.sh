# A failed update leaves the earlier installation as it was: after 0.1.8 is
# installed, the 0.1.9 installer meets an uninstall.exe that another program
# holds without sharing; it ends with 1603, and the directory (every file
# with its hash) and the records are 0.1.8's.
# Usage: failed_update.sh <installer.exe> <hold_file.exe>
source "$(dirname "$0")/journey.sh"
HOLDER="${2:?usage: $0 <installer.exe> <hold_file.exe>}"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT

for version in 0.1.8 0.1.9; do
    make_version_installer "$work" "$version" "readme-$version.txt"
done

# listing: every file and folder below the directory, a file with its hash.
listing() {
    (cd "$target" && find . -mindepth 1 -printf '%y %p\n' | sort | while read -r kind path; do
        if [ "$kind" = f ]; then printf '%s %s\n' "$(sha256sum < "$path" | cut -c1-64)" "$path"; else printf 'dir %s\n' "$path"; fi
    done)
}

reset_prefix
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
INSTALLER="$work/installer-0.1.8.exe"
step "installing 0.1.8"
start_installer /S
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the 0.1.8 installation did not end"
[ "$(installer_exit_code)" = 0 ] || fail "0.1.8 was not installed"
stop_prefix
before=$(listing)
[ -n "$before" ] || fail "nothing listed after 0.1.8"

step "0.1.9 with uninstall.exe held"
ready="$work/held"
wine "$HOLDER" 'C:\Program Files\Tavrenco\Plovix\uninstall.exe' "$(windows_path "$ready")" >/dev/null 2>&1 &
wait_for_file "$ready" "$HANG_BOUND" || fail "the file could not be held"
INSTALLER="$work/installer-0.1.9.exe"
start_installer /S
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the 0.1.9 installation did not end"
code=$(installer_exit_code)
[ "$code" = 1603 ] || fail "the failed update ended with $code, not 1603"
stop_prefix

diff <(printf '%s\n' "$before") <(listing) >&2 || fail "the directory is not what 0.1.8 left"
for root in HKLM HKCU; do
    [ "$(reg_value "$root\\Software\\Tavrenco\\Plovix\\version" current)" = 0.1.8 ] || fail "$root current is not 0.1.8"
done
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix' DisplayVersion)" = 0.1.8 ] \
    || fail "the uninstall entry is not 0.1.8's"
expect_no_staging_folder
echo "PASS"
