# Installed over an earlier version (both version folders there), then the
# uninstaller the installation placed, with its page, as a user meets it
# (started as Apps & Features starts the UninstallString): Escape on the
# question (as 取消) removes nothing; a click on 卸载 shows the progress,
# then the done view with the message that what the user changed or added
# stayed; Enter takes 完成, its focused button, and ends it with 0. Nothing of the
# record is left but a file the user changed and one the user added in a
# folder of their own, with the folders that hold them; the uninstaller
# and the directory are asked to go at the next restart, after which the
# directory holds only those.
# Usage: uninstall_interactive.sh <installer.exe>
source "$(dirname "$0")/journey.sh"
source "$(dirname "$0")/uninstall_journey.sh"

: "${PLOVIX_PRESS_KEYS:?PLOVIX_PRESS_KEYS must name press_keys.exe}"
work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
make_version_installer "$work" 0.1.5
install_sample "$work" "" "$work/installer-0.1.5.exe"
[ -f "$TARGET/0.1.5/version.txt" ] && [ -f "$TARGET/0.1.6/version.txt" ] || fail "not both version folders installed"
grep -q '^file	[0-9]*	[0-9a-f]*	0\.1\.5\\bin\\pvcore\.dll$' "$work/record" || fail "the record does not list the kept 0.1.5"
mkdir -p "$TARGET/0.1.6/config/mine"
printf 'the user'"'"'s own notes\n' > "$TARGET/0.1.6/config/mine/notes.txt"
printf '0.1.6 as the user edited it\n' > "$TARGET/0.1.6/version.txt"
INSTALLER_TITLE="$UNINSTALLER_TITLE"

press() {
    wine "$PLOVIX_PRESS_KEYS" "$INSTALLER_TITLE" "$@" >&2 || fail "the keys '$*' could not be pressed"
}

step "the question, then Escape"
run_uninstaller
expect_installer_window
[ "$(wait_for_view "$window" "$HANG_BOUND" directory)" = directory ] || fail "the question with 卸载 and 取消 did not show"
import -silent -window "$window" "$SCREENSHOTS/uninstall-confirm.png"
press escape
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "Escape did not end the uninstaller"
expect_exit_code_zero
cmp -s "$TARGET/installation.record" "$work/record" && [ -f "$TARGET/0.1.6/bin/pvcore.dll" ] \
    && [ -f "$TARGET/uninstall.exe" ] && [ "$(shortcut_count)" = 2 ] || fail "Escape removed something"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix' DisplayVersion)" = 0.1.6 ] \
    || fail "Escape removed the uninstall entry"

step "卸载, then Enter on 完成"
run_uninstaller
expect_installer_window
[ "$(wait_for_view "$window" "$HANG_BOUND" directory)" = directory ] || fail "the question did not show"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the removal did not end"
[ "$view" = finished ] || fail "the removal ended in the $view view"
[ "$(message_extent "$window")" -gt 100 ] || fail "the done view does not say that the user's files stayed"
import -silent -window "$window" "$SCREENSHOTS/uninstall-done.png"
press enter
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "Enter on 完成 did not end the uninstaller"
expect_exit_code_zero

expect_record_gone "$work/record" '0.1.6\version.txt' '0.1.6\config\mine\notes.txt'
[ "$(cat "$TARGET/0.1.6/version.txt")" = "0.1.6 as the user edited it" ] || fail "the changed file was not kept as it was"
expect_restart_removes "./0.1.6 ./0.1.6/config ./0.1.6/config/mine ./0.1.6/config/mine/notes.txt ./0.1.6/version.txt "
echo "PASS"
