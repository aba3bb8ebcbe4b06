# Started with "update", the installer goes straight to installing into the
# recorded InstallPath (no directory view) and ends in the finished view.
source "$(dirname "$0")/journey.sh"

reset_prefix
target="$DRIVE_C/Update Target/Plovix"
rm -rf "$DRIVE_C/Update Target"
set_value 'HKLM\Software\Tavrenco\Plovix' InstallPath 'C:\Update Target\Plovix'

start_installer update
expect_installer_window
first=$(wait_for_view "$window" "$HANG_BOUND" directory installing finished error) || fail "no view showed"
[ "$first" != directory ] || fail "update mode showed the directory view"
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the update ended in the $view view"
[ -f "$target/pvlauncher.exe" ] || fail "nothing installed into the recorded directory"
[ -d "$target/0.1.6" ] || fail "no version folder in the recorded directory"
[ "$(reg_value 'HKLM\Software\Tavrenco\Plovix' InstallPath)" = 'C:\Update Target\Plovix' ] \
    || fail "InstallPath changed"

# The finished view's close button ends the installer.
exit_through "$CLOSE_BUTTON_POINT"
echo "PASS"
