# While the installer copies, neither its close button nor Alt+F4 ends it:
# it stays on screen and its progress bar moves on. In the finished view
# Alt+F4 ends it, which shows the keys reach the window. The installer under
# test waits a little before each copy.
source "$(dirname "$0")/journey.sh"

# goes_on <what>: after <what> was tried, the installer is still running and
# shown, and its bar has moved on within two seconds.
goes_on() {
    local before after
    before=$(progress_extent "$window")
    sleep 2
    after=$(progress_extent "$window")
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "$1 ended the installer while installing"
    [ "$(current_view "$window")" = installing ] || fail "$1 left the installing view"
    [ "$after" -gt "$before" ] || fail "the installation stalled after $1 ($before, then $after pixels of progress)"
}

reset_prefix
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_view "$window" 30 installing >/dev/null || fail "the installing view did not show"
# The extraction takes well under a second; from here on the copy runs.
sleep 1

step "close button"
# shellcheck disable=SC2086
click_at "$window" $CLOSE_BUTTON_POINT
goes_on "the close button"

step "Alt+F4"
xdotool windowfocus --sync "$window"
xdotool key alt+F4
goes_on "Alt+F4"

view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
xdotool windowfocus --sync "$window"
xdotool key alt+F4
wait_for_exit "$INSTALLER_PID" 10 || fail "Alt+F4 did not end the installer in the finished view"
wait "$INSTALLER_PID" || fail "the installer ended with a non-zero exit code"
echo "PASS"
