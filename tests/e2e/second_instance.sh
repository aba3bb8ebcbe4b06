# While one installer runs, a second one ends at once with code 0 and shows
# no window; once the first has launched the product, a new one starts.
source "$(dirname "$0")/journey.sh"

reset_prefix
open_directory_view
first=$INSTALLER_PID

step "second installer"
start_installer
second=$INSTALLER_PID
wait_for_exit "$second" "$HANG_BOUND" || fail "the second installer kept running"
expect_exit_code_zero
[ "$(xdotool search --onlyvisible --name "^${INSTALLER_TITLE}\$" | wc -l)" = 1 ] \
    || fail "the second installer showed a window"

step "install and launch"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
[ "$(wait_for_view "$window" 300 finished error)" = finished ] || fail "the installation did not finish"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_exit "$first" "$HANG_BOUND" || fail "the first installer did not end after the launch"

step "new installer"
open_directory_view
exit_through "$BUTTON_LEFT_POINT"
echo "PASS"
