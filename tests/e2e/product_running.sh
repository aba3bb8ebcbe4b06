# A running product that ignores the exit request is ended before the page
# can be used; the installer then goes on as usual.
source "$(dirname "$0")/journey.sh"
PRODUCT="${2:?usage: $0 <installer.exe> <plovix.exe>}"

reset_prefix
markers=$(mktemp -d)
trap 'finish_journey; rm -rf "$markers"' EXIT
# Run from a version folder of the installation, as the installed product
# runs: only that one is the installer's to stop.
version_folder="$DRIVE_C/Program Files/Tavrenco/Plovix/0.1.5"
mkdir -p "$version_folder"
cp "$PRODUCT" "$version_folder/plovix.exe"
PLOVIX_SAMPLE_MARKER_DIR="$(windows_path "$markers")" wine "$version_folder/plovix.exe" --ignore-exit >/dev/null 2>&1 &
product=$!
wait_for_file "$markers/plovix-started.txt" "$HANG_BOUND" || fail "the sample product did not start"

step "installer with the product running"
open_directory_view
kill -0 "$product" 2>/dev/null && fail "the product still runs while the page can be used"

# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
[ "$(wait_for_view "$window" 300 finished error)" = finished ] || fail "the installation did not finish"
echo "PASS"
