# An installer built by scripts/make-installer around a corrupted package
# ends in the error view with the damaged-package message; the exit button
# ends it with 0, and it leaves no record, no shortcut and no installed file;
# the log says why.
source "$(dirname "$0")/journey.sh"
PACKAGE="${2:?usage: $0 <installer.exe> <package.7z>}"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
cp "$PACKAGE" "$work/damaged.7z"
# Zeros over packed data past the header's start: the decoder or a file's
# checksum must notice.
dd if=/dev/zero of="$work/damaged.7z" bs=1 seek=20000 count=512 conv=notrunc status=none
step "make-installer"
"$E2E_ROOT/scripts/make-installer" --arch x64 --package "$work/damaged.7z" --out "$work/damaged-installer.exe" \
    || fail "scripts/make-installer failed"
INSTALLER="$work/damaged-installer.exe"

reset_prefix
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
rm -f "$(default_log)"
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
expect_error_view package_damaged damaged-package

# What was unpacked lies in the staging folder, held until the installer ends.
expect_staging_folder_made_in "$target"
[ -z "$(find "$target" -type f -not -path "$target/Install-Plovix-*" 2>/dev/null)" ] \
    || fail "files were installed from a damaged package"
expect_nothing_recorded

exit_through "$BUTTON_LEFT_POINT"
[ -z "$(find "$target" -type f 2>/dev/null)" ] || fail "files are left from a damaged package"
# The log names the cause, which the page does not.
expect_logged "$(default_log)" 'mode interactive,' 'check: accepted' 'package damaged, decoder result' \
    'failed: the package is damaged' 'ends with exit code 0'
echo "PASS"
