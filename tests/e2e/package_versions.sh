# Each installer carries its package's version. After the built-in sample
# (0.1.6), installers made by scripts/make-installer from packages of 0.1.7,
# 0.1.8 and 0.1.9 run one after another in update mode: each window is titled
# with its own version and records it as current; at the end current is
# 0.1.9 and last 0.1.8 in both roots, the uninstall entry shows 0.1.9, the
# 0.1.9 and 0.1.8 folders are there and the older ones removed.
source "$(dirname "$0")/journey.sh"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT

versions=(0.1.7 0.1.8 0.1.9)
for version in "${versions[@]}"; do
    make_version_installer "$work" "$version"
done

reset_prefix
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
sample_installer="$INSTALLER"
for version in 0.1.6 "${versions[@]}"; do
    step "installing $version in update mode"
    INSTALLER="$work/installer-$version.exe"
    [ "$version" = 0.1.6 ] && INSTALLER="$sample_installer"
    INSTALLER_TITLE="Plovix${version}安装程序"
    start_installer update
    window=$(wait_for_window "$HANG_BOUND" "$INSTALLER_PID") || fail "no window titled $INSTALLER_TITLE"
    view=$(wait_for_view "$window" 300 finished error) || fail "the $version installation did not end"
    [ "$view" = finished ] || fail "the $version installation ended in the $view view"
    exit_through "$CLOSE_BUTTON_POINT"
    stop_prefix
    [ -f "$target/$version/version.txt" ] || fail "no $version folder"
    [ "$(reg_value 'HKCU\Software\Tavrenco\Plovix\version' current)" = "$version" ] \
        || fail "current is not $version after installing it"
done

for root in HKLM HKCU; do
    key="$root\\Software\\Tavrenco\\Plovix\\version"
    [ "$(reg_value "$key" current)" = 0.1.9 ] || fail "$root current is $(reg_value "$key" current), not 0.1.9"
    [ "$(reg_value "$key" last)" = 0.1.8 ] || fail "$root last is $(reg_value "$key" last), not 0.1.8"
done
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'
[ "$(reg_value "$uninstall" DisplayVersion)" = 0.1.9 ] || fail "DisplayVersion is not 0.1.9"
[ "$(reg_value "$uninstall" DisplayName)" = "Plovix 0.1.9" ] || fail "DisplayName is not Plovix 0.1.9"
[ "$(cat "$target/0.1.9/version.txt")" = 0.1.9 ] || fail "the 0.1.9 folder is not 0.1.9's"
[ "$(cat "$target/0.1.8/version.txt")" = 0.1.8 ] || fail "the 0.1.8 folder was touched"
[ ! -e "$target/0.1.7" ] || fail "the 0.1.7 folder is still there"
[ ! -e "$target/0.1.6" ] || fail "the 0.1.6 folder is still there"
[ "$(cat "$target/pvlauncher.exe")" = "launcher 0.1.9" ] || fail "the launcher is not 0.1.9's"
echo "PASS"
