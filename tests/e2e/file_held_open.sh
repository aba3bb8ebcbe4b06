# A file of the installation that another program holds open without
# sharing cannot be replaced: the error view with the copy-failure message;
# the files copied before it are undone; no record, no shortcut; the log
# names the file.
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

# Undone: what the journey made (the folder, the held file), and nothing else.
[ "$(find "$target" -type f)" = "$target/0.1.6/version.txt" ] \
    || fail "files copied before the held one were left: $(find "$target" -type f | head -n3)"
[ ! -s "$target/0.1.6/version.txt" ] || fail "the held file was written"
[ "$(find "$target" -mindepth 1 -type d)" = "$target/0.1.6" ] || fail "folders were left: $(find "$target" -mindepth 1 -type d | head -n3)"
expect_nothing_recorded

exit_through "$BUTTON_LEFT_POINT"
expect_logged "$(default_log)" 'copy failed at C:\Program Files\Tavrenco\Plovix\0.1.6\version.txt, last error is 32' \
    'failed: the files could not be copied'
echo "PASS"
