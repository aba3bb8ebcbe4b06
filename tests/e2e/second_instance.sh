# While one installer runs, a second one ends at once with code 0 and shows
# no window; once the first has launched the product, a new one starts.
source "$(dirname "$0")/journey.sh"

reset_prefix
start_installer
first=$INSTALLER_PID
window=$(wait_for_window 60 "$first") || fail "no installer window"
wait_for_view "$window" 30 directory >/dev/null || fail "the directory view did not show"

step "second installer"
wine "$INSTALLER" >/dev/null 2>&1 &
second=$!
wait_for_exit "$second" 30 || fail "the second installer kept running"
wait "$second" || fail "the second installer ended with a non-zero exit code"
[ "$(xdotool search --onlyvisible --name "^${INSTALLER_TITLE}\$" | wc -l)" = 1 ] \
    || fail "the second installer showed a window"

step "install and launch"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
[ "$(wait_for_view "$window" 300 finished error)" = finished ] || fail "the installation did not finish"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_exit "$first" 10 || fail "the first installer did not end after the launch"

step "new installer"
start_installer
window=$(wait_for_window 60 "$INSTALLER_PID") || fail "a new installer showed no window"
wait_for_view "$window" 30 directory >/dev/null || fail "the new installer did not show its directory view"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_LEFT_POINT
wait_for_exit "$INSTALLER_PID" 10 || fail "the exit button did not end the installer"
echo "PASS"
