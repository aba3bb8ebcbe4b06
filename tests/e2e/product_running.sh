# A running product that ignores the exit request is ended before the page
# can be used; the installer then goes on as usual.
source "$(dirname "$0")/journey.sh"
PRODUCT="${2:?usage: $0 <installer.exe> <plovix.exe>}"

reset_prefix
markers=$(mktemp -d)
trap 'finish_journey; rm -rf "$markers"' EXIT
PLOVIX_SAMPLE_MARKER_DIR="$(winepath -w "$markers")" wine "$PRODUCT" --ignore-exit >/dev/null 2>&1 &
product=$!
wait_for_file "$markers/plovix-started.txt" "$HANG_BOUND" || fail "the sample product did not start"

step "installer with the product running"
open_directory_view
kill -0 "$product" 2>/dev/null && fail "the product still runs while the page can be used"

# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
[ "$(wait_for_view "$window" 300 finished error)" = finished ] || fail "the installation did not finish"
echo "PASS"
