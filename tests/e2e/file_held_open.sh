# A file of the installation that another program holds open without
# sharing cannot be replaced: the version folder that holds it is replaced as
# a whole, so the placement refuses before it changes anything: the error
# view with the copy-failure message; no record, no shortcut; the log names
# the file; once the installer has ended, the directory holds only what the
# journey made.
source "$(dirname "$0")/journey.sh"
HOLDER="${2:?usage: $0 <installer.exe> <hold_file.exe>}"

reset_prefix
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
mkdir -p "$target/0.1.6"
ready=$(mktemp -u)
wine "$HOLDER" 'C:\Program Files\Tavrenco\Plovix\0.1.6\version.txt' "$(windows_path "$ready")" >/dev/null 2>&1 &
wait_for_file "$ready" "$HANG_BOUND" || fail "the file could not be held"
rm -f "$ready"

rm -f "$(default_log)"
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
expect_error_view copy_failed copy-failed

# Nothing changed: beside the staging folder, which the installer holds
# until it ends, only what the journey made (the folder, the held file).
expect_staging_folder_made_in "$target"
outside_staging() { find "$target" -mindepth 1 "$@" -not -path "$target/Install-Plovix-*"; }
[ "$(outside_staging -type f)" = "$target/0.1.6/version.txt" ] \
    || fail "files were put in place: $(outside_staging -type f | head -n3)"
[ ! -s "$target/0.1.6/version.txt" ] || fail "the held file was written"
[ "$(outside_staging -type d)" = "$target/0.1.6" ] || fail "folders were put in place: $(outside_staging -type d | head -n3)"
expect_nothing_recorded

exit_through "$BUTTON_LEFT_POINT"
[ "$(find "$target" -mindepth 1)" = "$(printf '%s\n' "$target/0.1.6" "$target/0.1.6/version.txt")" ] \
    || fail "more than the journey made is left: $(find "$target" -mindepth 1 | head -n3)"
expect_logged "$(default_log)" 'copy failed at C:\Program Files\Tavrenco\Plovix\0.1.6\version.txt, last error is 32' \
    'failed: the files could not be copied'
echo "PASS"
