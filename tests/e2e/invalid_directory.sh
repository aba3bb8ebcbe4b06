# A directory on a drive that does not exist is refused with a message on
# the page; a corrected one installs, and the message stays visible.
source "$(dirname "$0")/journey.sh"

reset_prefix
rm -rf "$DRIVE_C/Corrected"
open_directory_view
[ "$(message_extent "$window")" = 0 ] || fail "a message shows before any check"

step "invalid directory"
# Under Wine the free-space query for an absent drive fails with another
# error than "path not found" (the low-space message would show); a path
# below a file is invalid on both.
enter_directory 'C:\windows\win.ini\Plovix'
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
# The page shows the message in the same step as it keeps or leaves the view.
wait_for_message "$window" "$HANG_BOUND" directory_invalid \
    || fail "no invalid-directory message (the message line reaches $(message_extent "$window") px)"
[ "$(current_view "$window")" = directory ] || fail "an invalid directory left the directory view"
import -silent -window "$window" "$SCREENSHOTS/invalid-directory.png"

step "corrected directory"
enter_directory 'C:\Corrected'
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
[ -f "$DRIVE_C/Corrected/Tavrenco/Plovix/pvlauncher.exe" ] || fail "nothing installed into the corrected directory"
is_message "$(message_extent "$window")" directory_invalid || fail "the message went away after the correction"
echo "PASS"
