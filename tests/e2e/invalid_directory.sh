# A directory on a drive that does not exist is refused with a message on
# the page; a corrected one installs, and the message stays visible.
source "$(dirname "$0")/journey.sh"

reset_prefix
rm -rf "$DRIVE_C/Corrected"
start_installer
window=$(wait_for_window 60 "$INSTALLER_PID") || fail "no installer window"
wait_for_view "$window" 30 directory >/dev/null || fail "the directory view did not show"
! message_shown "$window" || fail "a message shows before any check"

step "invalid directory"
# Under Wine the free-space query for an absent drive fails with another
# error than "path not found" (the low-space message would show); a path
# below a file is invalid on both.
type_directory "$window" 'C:\windows\win.ini\Plovix'
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
sleep 1
[ "$(current_view "$window")" = directory ] || fail "an invalid directory left the directory view"
message_shown "$window" || fail "no message for the invalid directory"
import -silent -window "$window" "${E2E_SCREENSHOTS:-/tmp}/invalid-directory.png"

step "corrected directory"
type_directory "$window" 'C:\Corrected'
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
[ -f "$DRIVE_C/Corrected/Tavrenco/Plovix/pvlauncher.exe" ] || fail "nothing installed into the corrected directory"
message_shown "$window" || fail "the message went away after the correction"
echo "PASS"
