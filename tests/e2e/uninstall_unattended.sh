# Installed, then `uninstall.exe /S` as deployment tools run it (the
# uninstall entry's QuietUninstallString): no window, exit code 0, the
# running product stopped, nothing of the record left (files, folders,
# values, keys, shortcuts, the record); the product's copy that the user put
# in the version folder stays with it. Installed again before the restart:
# a complete installation, and the restart takes only the old uninstaller,
# not the new one nor the directory. Uninstalled once more: the directory
# and the uninstaller are gone after the restart.
# Usage: uninstall_unattended.sh <installer.exe> <expected files>
source "$(dirname "$0")/journey.sh"
source "$(dirname "$0")/uninstall_journey.sh"
EXPECTED="${2:?usage: $0 <installer.exe> <expected files>}"

work=$(mktemp -d)
markers="$work/markers"
mkdir -p "$markers"
trap 'finish_journey; rm -rf "$work"' EXIT

step "installed, the product running"
install_sample "$work"
# Only a product run from a version folder of the installation is stopped.
cp "$TARGET/plovix.exe" "$TARGET/0.1.6/plovix.exe"
PLOVIX_SAMPLE_MARKER_DIR="$(windows_path "$markers")" wine "$TARGET_WINDOWS\\0.1.6\\plovix.exe" >/dev/null 2>&1 &
product=$!
wait_for_file "$markers/plovix-started.txt" "$HANG_BOUND" || fail "the sample product did not start"

step "uninstall.exe /S"
log=$(default_log uninstall.exe)
code=$(uninstall_unattended)
[ "$code" = 0 ] || { tail -n 20 "$log" >&2; fail "uninstall.exe /S ended with $code"; }
wait_for_exit "$product" "$HANG_BOUND" || fail "the product still runs"
[ -e "$markers/plovix-asked.txt" ] || fail "the product was not asked to exit"
expect_record_gone "$work/record" '0.1.6\plovix.exe'
expect_logged "$log" "removing the installation in $TARGET_WINDOWS" "the uninstall entry and the record removed" \
    'stays: folder 0.1.6' "go at the next restart" "ends with exit code 0"

step "installed again before the restart"
INSTALLER="$SAMPLE_INSTALLER"
code=$(run_unattended /S)
[ "$code" = 0 ] || fail "the installation after the uninstall ended with $code"
rm -f "$TARGET/0.1.6/plovix.exe"
wine wineboot -r >/dev/null 2>&1
wineserver -w
[ -z "$(find "$TARGET" -maxdepth 1 -name 'uninstall-*.removed')" ] || fail "the old uninstaller outlived the restart"
expect_installed_tree "$EXPECTED" "$TARGET"
[ "$(shortcut_count)" = 2 ] || fail "the installation after the uninstall made $(shortcut_count) shortcuts, not 2"
[ "$(reg_value 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix' DisplayVersion)" = 0.1.6 ] \
    || fail "the installation after the uninstall has no uninstall entry"

step "uninstalled, then the restart"
cp "$TARGET/installation.record" "$work/record"
code=$(uninstall_unattended)
[ "$code" = 0 ] || fail "uninstall.exe /S ended with $code"
expect_record_gone "$work/record"
expect_restart_removes
echo "PASS"
