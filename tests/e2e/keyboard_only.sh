# A user with the keyboard only (no pointer move, no click): Enter installs
# into the proposed directory and, on the finished view, launches the
# product. In a second run one Tab reaches the path box, which changes the
# window only where the focus mark and the box are, and a typed directory
# installs there. Keys go in through the window's own messages
# (tests/e2e/press_keys.cpp), which cannot lose one.
source "$(dirname "$0")/journey.sh"

: "${PLOVIX_PRESS_KEYS:?PLOVIX_PRESS_KEYS must name press_keys.exe}"
press() {
    wine "$PLOVIX_PRESS_KEYS" "$INSTALLER_TITLE" "$@" >&2 || fail "the keys '$*' could not be pressed"
}

# The path box with the focus mark around it, in window coordinates: the box
# is at (30, 134), 368 x 28 on the page, the page at (1, 53), the mark 3
# pixels outside.
MARK_LEFT=28 MARK_TOP=184 MARK_RIGHT=402 MARK_BOTTOM=218

step "Enter installs into the proposed directory"
reset_prefix
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
open_directory_view
press enter
wait_for_view "$window" "$HANG_BOUND" installing finished >/dev/null || fail "Enter did not start the installation"
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
[ -f "$target/pvlauncher.exe" ] || fail "no launcher in $target"

step "Enter on the finished view launches"
rm -f "$target/pvlauncher-ran.txt"
press enter
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the installer did not end after the launch"
expect_exit_code_zero
wait_for_file "$target/pvlauncher-ran.txt" "$HANG_BOUND" || fail "the launcher did not run"

step "one Tab moves the focus to the path box"
reset_prefix
typed_windows='C:\键盘\Apps'
typed="$DRIVE_C/键盘/Apps/Tavrenco/Plovix"
rm -rf "$DRIVE_C/键盘"
open_directory_view
before="$SCREENSHOTS/keyboard_only-before-tab.png"
after="$SCREENSHOTS/keyboard_only-after-tab.png"
import -silent -window "$window" "$before"
press tab
# The mark's left edge beside the box's middle turns light once repainted.
for _ in $(seq 1 $(( HANG_BOUND * 10 ))); do
    [ "$(pixel_at "$window" "$MARK_LEFT" 201)" = "241,242,243" ] && break
    sleep 0.1
done
[ "$(pixel_at "$window" "$MARK_LEFT" 201)" = "241,242,243" ] || fail "no focus mark around the path box after Tab"
import -silent -window "$window" "$after"
# The bounding box of every pixel that changed, as WxH+X+Y.
changed=$(convert "$before" "$after" -compose difference -composite -threshold 0 -format '%@' info:)
[[ "$changed" =~ ^([0-9]+)x([0-9]+)\+([0-9]+)\+([0-9]+)$ ]] || fail "no picture difference could be read ($changed)"
width=${BASH_REMATCH[1]} height=${BASH_REMATCH[2]} left=${BASH_REMATCH[3]} top=${BASH_REMATCH[4]}
[ "$width" -gt 0 ] && [ "$height" -gt 0 ] || fail "the Tab changed nothing on the screen"
[ "$left" -ge "$MARK_LEFT" ] && [ "$top" -ge "$MARK_TOP" ] \
    && [ $(( left + width - 1 )) -le "$MARK_RIGHT" ] && [ $(( top + height - 1 )) -le "$MARK_BOTTOM" ] \
    || fail "the Tab changed the window outside the path box and its mark ($changed)"

step "a typed directory installs there"
press erase "text=$typed_windows" enter
wait_for_view "$window" "$HANG_BOUND" installing finished >/dev/null || fail "Enter in the path box did not install"
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"
[ -f "$typed/pvlauncher.exe" ] || fail "no launcher in the typed directory"
[ ! -e "$DRIVE_C/Program Files/Tavrenco/Plovix/pvlauncher.exe" ] || fail "the proposed directory was used"
press escape
wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "Escape did not end the installer on the finished view"
echo "PASS"
