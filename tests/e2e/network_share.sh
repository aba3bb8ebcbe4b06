# A user types a network path: the product is installed on the share, and
# nothing appears on a local drive. The installer is started from drive D:,
# where a path read as a folder of the current drive would land.
source "$(dirname "$0")/journey.sh"
EXPECTED="${2:?usage: $0 <installer.exe> <the sample package as 7-Zip unpacks it>}"

SHARE="$WINEPREFIX/dosdevices/unc/host/share"
DRIVE_D="$WINEPREFIX/dosdevices/d:"
[ -d "$SHARE/" ] || fail "the prefix serves no \\\\host\\share (scripts/test maps it)"
[ -d "$DRIVE_D/" ] || fail "the prefix has no drive D: (scripts/test maps it)"

# Every entry of both local drives, leaving out the user profiles (staging,
# shortcuts) and Wine's own windows folder.
local_entries() {
    find "$DRIVE_C" -path "$DRIVE_C/users" -prune -o -path "$DRIVE_C/windows" -prune -o -print
    find "$DRIVE_D/" -print
}
# Launchers anywhere on the local drives, profiles included; earlier journeys
# may have left some.
local_launchers() {
    find "$DRIVE_C" "$DRIVE_D/" -name pvlauncher.exe 2>/dev/null | sort
}

trap 'finish_journey; rm -rf "$SHARE/Apps" "$DRIVE_D/host"' EXIT
reset_prefix
rm -rf "$SHARE/Apps" "$DRIVE_D/host"
before=$(local_entries | sort)
launchers_before=$(local_launchers)

cd "$DRIVE_D/"
open_directory_view
enter_directory '\\host\share\Apps'

step "install"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"

exit_through "$CLOSE_BUTTON_POINT"

after=$(local_entries | sort)
appeared=$(comm -13 <(printf '%s\n' "$before") <(printf '%s\n' "$after"))
[ -z "$appeared" ] || fail "appeared on a local drive: $(printf '%s\n' "$appeared" | head -n 3 | tr '\n' ' ')..."
[ "$(local_launchers)" = "$launchers_before" ] || fail "a launcher appeared on a local drive"
expect_installed_tree "$EXPECTED" "$SHARE/Apps/Tavrenco/Plovix"
[ "$(reg_value 'HKLM\Software\Tavrenco\Plovix' InstallPath)" = '\\host\share\Apps\Tavrenco\Plovix' ] \
    || fail "InstallPath is not the network path"
echo "PASS"
