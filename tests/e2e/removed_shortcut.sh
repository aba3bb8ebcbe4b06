# Shortcuts the user removed stay removed: after an installation the user
# deletes the desktop shortcut; updates do not make it again (the record
# says it was removed), and keep the Start-menu one. A shortcut the earlier
# run could not make (not in its record) is made by the next.
# Usage: removed_shortcut.sh <installer.exe>
source "$(dirname "$0")/journey.sh"

default_dir="$DRIVE_C/Program Files/Tavrenco/Plovix"

links_named() {
    find "$DRIVE_C" "$HOME" -path "*$1" 2>/dev/null
}

step "installed with both shortcuts"
reset_prefix
expect_code 0 /S
desktop=$(links_named /Desktop/Plovix.lnk)
start_menu=$(links_named /Programs/Tavrenco/Plovix/Plovix.lnk)
[ -n "$desktop" ] && [ -n "$start_menu" ] || fail "not both shortcuts were made"

step "the user deletes the desktop one; updates do not bring it back"
rm "$desktop"
for run in 1 2; do
    expect_code 0 update /S
    [ ! -e "$desktop" ] || fail "update $run made the deleted desktop shortcut again"
    [ -e "$start_menu" ] || fail "update $run lost the Start-menu shortcut"
    expect_record "$default_dir"
    grep -q "^removedshortcut"$'\t'".*Desktop\\\\Plovix.lnk$" <<< "$RECORD_LINES" \
        || fail "the record after update $run does not say the desktop shortcut was removed: $RECORD_LINES"
    [ "$(grep -c "^shortcut"$'\t' <<< "$RECORD_LINES")" = 1 ] || fail "the record lists a shortcut that is not there"
done
expect_logged "$(default_log)" 'desktop shortcut: removed since an earlier installation made it, not made again'

step "a shortcut the earlier run could not make is made"
rm "$start_menu"
sed -i '/^shortcut\t/d' "$default_dir/installation.record"
expect_code 0 update /S
[ -e "$start_menu" ] || fail "the Start-menu shortcut the earlier run did not record was not made"
[ ! -e "$desktop" ] || fail "the removed desktop shortcut came back"
echo "PASS"
