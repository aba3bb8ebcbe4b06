# No silent downgrade: with 0.1.8 installed, the 0.1.7 installer run
# unattended (plain and in update mode) ends with 1638 and changes nothing,
# not the directory, not the records; with /ALLOWDOWNGRADE it installs,
# keeping 0.1.8 as "last". Windowed, its directory view says which version
# is installed, the first press of install asks (the message line, nothing
# made), the second installs.
# Usage: downgrade.sh <installer.exe>
source "$(dirname "$0")/journey.sh"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
version_key='HKLM\Software\Tavrenco\Plovix\version'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'
for version in 0.1.7 0.1.8; do
    make_version_installer "$work" "$version"
done

# listing: every file and folder below the directory, a file with its hash.
listing() {
    (cd "$target" && find . -mindepth 1 -printf '%y %p\n' | sort | while read -r kind path; do
        if [ "$kind" = f ]; then printf '%s %s\n' "$(sha256sum < "$path" | cut -c1-64)" "$path"; else printf 'dir %s\n' "$path"; fi
    done)
}

records() {
    local root
    for root in HKLM HKCU; do
        printf '%s current %s\n' "$root" "$(reg_value "$root\\Software\\Tavrenco\\Plovix\\version" current)"
    done
    printf 'DisplayVersion %s\n' "$(reg_value "$uninstall_key" DisplayVersion)"
}

install_newer() {
    reset_prefix
    INSTALLER="$work/installer-0.1.8.exe"
    expect_code 0 /S
    stop_prefix
    [ "$(reg_value "$version_key" current)" = 0.1.8 ] || fail "0.1.8 was not installed"
    INSTALLER="$work/installer-0.1.7.exe"
    INSTALLER_TITLE="Plovix0.1.7安装程序"
}

step "0.1.7 unattended over 0.1.8: 1638, nothing changed"
install_newer
before=$(listing)
records_before=$(records)
log=$(default_log)
for arguments in "/S" "update /S" "/qn /NORESTART"; do
    # shellcheck disable=SC2086
    expect_code 1638 $arguments
    [ "$(listing)" = "$before" ] || fail "$arguments changed the directory"
    [ "$(records)" = "$records_before" ] || fail "$arguments changed the records: $(records)"
done
expect_no_staging_folder
expect_logged "$log" 'the installed version 0.1.8 is newer than 0.1.7' 'exit code 1638'

step "0.1.7 unattended with /ALLOWDOWNGRADE: installed, 0.1.8 kept as last"
expect_code 0 /S /ALLOWDOWNGRADE
[ "$(reg_value "$version_key" current)" = 0.1.7 ] || fail "current is not 0.1.7"
[ "$(reg_value "$version_key" last)" = 0.1.8 ] || fail "last is not 0.1.8"
cp -a "$work/package-0.1.7" "$work/after"
cp -a "$work/package-0.1.8/0.1.8" "$work/after/0.1.8"
expect_installed_tree "$work/after" "$target"

step "windowed: the installed version is said and the downgrade asked about"
install_newer
before=$(listing)
open_directory_view
extent=$(installed_extent "$window")
[ "$extent" -gt 0 ] || fail "the directory view does not say which version is installed"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
wait_for_message "$window" 20 downgrade_question \
    || fail "no question before the downgrade (the message line reaches $(message_extent "$window") px)"
[ "$(current_view "$window")" = directory ] || fail "the question left the directory view"
import -silent -window "$window" "$SCREENSHOTS/downgrade-question.png"
[ "$(listing)" = "$before" ] || fail "something was changed before the answer"
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the downgrade ended in the $view view"
exit_through "$CLOSE_BUTTON_POINT"
[ "$(reg_value "$version_key" current)" = 0.1.7 ] || fail "current is not 0.1.7 after the answer"

step "windowed update mode asks too, instead of installing at once"
install_newer
before=$(listing)
open_directory_view update
wait_for_message "$window" 20 downgrade_question || fail "update mode did not ask before the downgrade"
[ "$(listing)" = "$before" ] || fail "update mode changed something before the answer"
exit_through "$BUTTON_LEFT_POINT"
[ "$(reg_value "$version_key" current)" = 0.1.8 ] || fail "leaving at the question installed 0.1.7"

step "nothing installed: no version said"
reset_prefix
open_directory_view
[ "$(installed_extent "$window")" = 0 ] || fail "a version is said where none is installed"
exit_through "$BUTTON_LEFT_POINT"
echo "PASS"
