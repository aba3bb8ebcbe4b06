# After installs of 0.1.4 and then 0.1.5, installing 0.1.6 removes the
# oldest version folder and moves the records on by one: current 0.1.6,
# last 0.1.5, in both roots.
source "$(dirname "$0")/journey.sh"

reset_prefix
target="$DRIVE_C/Upgrade/Plovix"
rm -rf "$DRIVE_C/Upgrade"
for version in 0.1.4 0.1.5; do
    mkdir -p "$target/$version/bin"
    echo "$version" > "$target/$version/version.txt"
    echo "core $version" > "$target/$version/bin/pvcore.dll"
done
set_value 'HKLM\Software\Tavrenco\Plovix' InstallPath 'C:\Upgrade\Plovix'
for root in HKLM HKCU; do
    set_value "$root\\Software\\Tavrenco\\Plovix\\version" current 0.1.5
    set_value "$root\\Software\\Tavrenco\\Plovix\\version" last 0.1.4
done

start_installer update
expect_installer_window
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the upgrade ended in the $view view"

[ ! -e "$target/0.1.4" ] || fail "the 0.1.4 folder is still there"
[ "$(cat "$target/0.1.5/version.txt")" = 0.1.5 ] || fail "the 0.1.5 folder was touched"
[ -f "$target/0.1.6/bin/pvcore.dll" ] || fail "0.1.6 was not installed"
for root in HKLM HKCU; do
    key="$root\\Software\\Tavrenco\\Plovix\\version"
    [ "$(reg_value "$key" current)" = 0.1.6 ] || fail "$root current is not 0.1.6"
    [ "$(reg_value "$key" last)" = 0.1.5 ] || fail "$root last is not 0.1.5"
done

exit_through "$CLOSE_BUTTON_POINT"
echo "PASS"
