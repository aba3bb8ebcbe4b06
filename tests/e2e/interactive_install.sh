# A user enters a directory with spaces and Chinese characters, installs and
# launches the product: files, records and shortcuts appear, the launcher
# runs, the installer ends by itself, and its staging folder, made inside the
# installation directory, is gone.
source "$(dirname "$0")/journey.sh"

reset_prefix
target_windows='C:\Plovix 测试\应用'
# The installer completes a chosen directory with the maker and product.
target="$DRIVE_C/Plovix 测试/应用/Tavrenco/Plovix"
rm -rf "$DRIVE_C/Plovix 测试"

open_directory_view
enter_directory "$target_windows"

step "install"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_view "$window" "$HANG_BOUND" installing finished >/dev/null || fail "pressing install did not leave the directory view"
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"

[ -f "$target/pvlauncher.exe" ] || fail "no launcher in $target"
[ -d "$target/0.1.6" ] || fail "no version folder in $target"
# reg prints the CJK characters of the value as "?" here.
case "$(reg_value 'HKLM\Software\Tavrenco\Plovix' InstallPath)" in
    'C:\Plovix ??\??\Tavrenco\Plovix') ;;
    *) fail "InstallPath is not the typed directory" ;;
esac
[ "$(reg_value 'HKLM\Software\Tavrenco\Plovix\version' current)" = "0.1.6" ] || fail "current is not 0.1.6"
[ "$(shortcut_count)" -ge 2 ] || fail "the desktop and Start-menu shortcuts are missing"
# The staging folder was made inside the installation directory and is gone
# once everything is in, before the finished view.
expect_staging_folder_made_in "$target"
expect_no_staging_folder

step "launch"
rm -f "$target/pvlauncher-ran.txt"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the installer did not end after the launch"
expect_exit_code_zero
wait_for_file "$target/pvlauncher-ran.txt" "$HANG_BOUND" || fail "the launcher did not run"
expect_no_staging_folder
echo "PASS"
