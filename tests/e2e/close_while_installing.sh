# While the installer installs, neither its close button nor Alt+F4 ends it:
# it stays on screen and its progress bar moves on. In the finished view
# Alt+F4 ends it, which shows the keys reach the window. The installer under
# test waits a little before writing each staged file.
source "$(dirname "$0")/journey.sh"

# goes_on <what>: after <what> was tried, the installer is still running, in
# the installing view, and its bar moves on.
goes_on() {
    local before i
    before=$(progress_extent "$window")
    for i in $(seq 1 300); do
        [ "$(progress_extent "$window")" -gt "$before" ] && break
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        sleep 0.2
    done
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "$1 ended the installer while installing"
    [ "$(current_view "$window")" = installing ] || fail "$1 left the installing view"
    [ "$(progress_extent "$window")" -gt "$before" ] || fail "the installation stalled after $1 ($before pixels of progress)"
}

reset_prefix
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_view "$window" "$HANG_BOUND" installing >/dev/null || fail "the installing view did not show"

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

step "the requests were handled"
# The installer takes input in the order it was made: once the launch button
# shows its hover shade, the close click and Alt+F4 have been handled, and
# the window must still be there.
read -r -a origin <<< "$(window_origin "$window")"
read -r x y <<< "$BUTTON_RIGHT_POINT"
xdotool mousemove "$(( origin[0] + x ))" "$(( origin[1] + y ))"
hovered=no
for _ in $(seq 1 150); do
    kill -0 "$INSTALLER_PID" 2>/dev/null || fail "the installer ended before the finished view was used"
    is_hover_blue "$(pixel_at "$window" "$x" "$y")" && { hovered=yes; break; }
    sleep 0.2
done
[ "$hovered" = yes ] || fail "the launch button never showed the pointer over it"
[ "$(current_view "$window")" = finished ] || fail "the finished view did not stay"
xdotool mousemove 1 1

xdotool windowfocus --sync "$window"
xdotool key alt+F4
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "Alt+F4 did not end the installer in the finished view"
expect_exit_code_zero
expect_no_staging_folder
echo "PASS"
