# Install, then the uninstaller's page as a user meets it (started as Apps &
# Features starts the UninstallString): 取消 on the question removes nothing;
# 卸载 shows the progress, then the done view with the message that what the
# user changed or added stayed; 完成 ends it with 0. Nothing of the record is
# left but a changed file, a file the user added and their folder; after the
# next restart the directory holds only those.
# Usage: uninstall_interactive.sh <installer.exe>
source "$(dirname "$0")/journey.sh"
source "$(dirname "$0")/uninstall_journey.sh"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
INSTALLER_TITLE="$UNINSTALLER_TITLE"

install_with_record "$work"
printf 'the user'"'"'s own notes\n' > "$TARGET/0.1.6/mine.txt"
printf '0.1.6 as the user edited it\n' > "$TARGET/0.1.6/version.txt"

step "the question, then 取消"
run_uninstaller
expect_installer_window
[ "$(wait_for_view "$window" "$HANG_BOUND" directory)" = directory ] || fail "the question with 卸载 and 取消 did not show"
import -silent -window "$window" "$SCREENSHOTS/uninstall-confirm.png"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_LEFT_POINT
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "取消 did not end the uninstaller"
expect_exit_code_zero
[ -f "$TARGET/installation.record" ] && [ -f "$TARGET/0.1.6/plovix.exe" ] && [ -f "$TARGET/uninstall.exe" ] \
    || fail "取消 removed something"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix' DisplayVersion)" = 0.1.6 ] \
    || fail "取消 removed the uninstall entry"

step "卸载, then 完成"
run_uninstaller
expect_installer_window
[ "$(wait_for_view "$window" "$HANG_BOUND" directory)" = directory ] || fail "the question did not show"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the removal did not end"
[ "$view" = finished ] || fail "the removal ended in the $view view"
[ "$(message_extent "$window")" -gt 100 ] || fail "the done view does not say that the user's files stayed"
import -silent -window "$window" "$SCREENSHOTS/uninstall-done.png"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "完成 did not end the uninstaller"
expect_exit_code_zero

expect_record_gone "$work/record" '0.1.6\version.txt'
[ "$(cat "$TARGET/0.1.6/version.txt")" = "0.1.6 as the user edited it" ] || fail "the changed file was not kept as it was"
[ -f "$TARGET/0.1.6/mine.txt" ] || fail "the user's file was removed"
expect_restart_removes "./0.1.6 ./0.1.6/mine.txt ./0.1.6/version.txt "
echo "PASS"
