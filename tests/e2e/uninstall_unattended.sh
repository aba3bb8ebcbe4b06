# Install, then `uninstall.exe /S` as deployment tools run it (the
# uninstall entry's QuietUninstallString): no window, exit code 0, the
# running product stopped, nothing of the record left (files, folders,
# values, keys, shortcuts, the record), the uninstaller renamed aside and it
# and the directory gone at the next restart. A new installation made before
# that restart keeps its own uninstaller through it.
# Usage: uninstall_unattended.sh <installer.exe>
source "$(dirname "$0")/journey.sh"
source "$(dirname "$0")/uninstall_journey.sh"

work=$(mktemp -d)
markers="$work/markers"
mkdir -p "$markers"
trap 'finish_journey; rm -rf "$work"' EXIT

step "installed, the product running"
install_with_record "$work"
PLOVIX_SAMPLE_MARKER_DIR="$(windows_path "$markers")" wine "$TARGET_WINDOWS\\0.1.6\\plovix.exe" >/dev/null 2>&1 &
product=$!
wait_for_file "$markers/plovix-started.txt" "$HANG_BOUND" || fail "the sample product did not start"

step "uninstall.exe /S"
log=$(default_log uninstall.exe)
code=$(uninstall_unattended)
[ "$code" = 0 ] || { tail -n 20 "$log" >&2; fail "uninstall.exe /S ended with $code"; }
kill -0 "$product" 2>/dev/null && fail "the product still runs"
[ -e "$markers/plovix-asked.txt" ] || fail "the product was not asked to exit"
expect_record_gone "$work/record"
expect_logged "$log" "removing the installation in $TARGET_WINDOWS" "the uninstall entry and the record removed" \
    "go at the next restart" "ends with exit code 0"

step "installed again before the restart"
INSTALLER="$SAMPLE_INSTALLER"
start_installer /S
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the installer did not end"
code=$(installer_exit_code)
[ "$code" = 0 ] || fail "the second installation ended with $code"
wine wineboot -r >/dev/null 2>&1
wineserver -w
[ -f "$TARGET/uninstall.exe" ] || fail "the restart took the new installation's uninstaller"
[ -f "$TARGET/pvlauncher.exe" ] || fail "the restart took the new installation's launcher"
[ -z "$(find "$TARGET" -maxdepth 1 -name 'uninstall-*.removed')" ] || fail "the old uninstaller outlived the restart"

step "uninstalled, then the restart"
install_with_record "$work"
code=$(uninstall_unattended)
[ "$code" = 0 ] || fail "uninstall.exe /S ended with $code"
expect_record_gone "$work/record"
expect_restart_removes
echo "PASS"
