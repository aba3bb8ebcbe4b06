# While the installer copies, neither its close button nor Alt+F4 ends it,
# and its progress bar moves on; in the finished view Alt+F4 ends it, which
# shows the keys reach the window.
# The installer under test waits a little before each copy.
source "$(dirname "$0")/journey.sh"

reset_prefix
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_view "$window" 30 installing >/dev/null || fail "the installing view did not show"

step "close button"
# shellcheck disable=SC2086
click_at "$window" $CLOSE_BUTTON_POINT
sleep 1
kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the close button ended the installer while installing"
[ "$(current_view "$window")" = installing ] || fail "the close button left the installing view"

step "Alt+F4"
xdotool windowfocus --sync "$window"
xdotool key alt+F4
sleep 1
kill -0 "$INSTALLER_PID" 2>/dev/null || fail "Alt+F4 ended the installer while installing"
[ "$(current_view "$window")" = installing ] || fail "Alt+F4 left the installing view"

step "progress"
# By now the copy runs (the extraction takes well under a second); its bar
# moves on.
before=$(progress_extent "$window")
sleep 3
after=$(progress_extent "$window")
[ "$after" -gt "$before" ] || fail "the progress bar did not move on ($before, then $after pixels)"

view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
xdotool windowfocus --sync "$window"
xdotool key alt+F4
wait_for_exit "$INSTALLER_PID" 10 || fail "Alt+F4 did not end the installer in the finished view"
wait "$INSTALLER_PID" || fail "the installer ended with a non-zero exit code"
echo "PASS"
