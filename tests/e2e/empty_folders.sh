# A product that ships empty folders at several depths, wrapped by
# scripts/make-installer: the installed tree, empty folders included, is what
# 7-Zip unpacks from the same package, leaving out the AppData folder and its
# AppData\ entries, which go to the user's local application data instead.
source "$(dirname "$0")/journey.sh"

work=$(mktemp -d)
app_data="$DRIVE_C/users/$(id -un)/AppData/Local/Tavrenco Empty Folders"
trap 'finish_journey; rm -rf "$work" "$app_data"' EXIT

product="$work/product"
mkdir -p "$product/0.1.6/bin" "$product/0.1.6/plugins" "$product/logs" "$product/0.1.6/cache/shaders/compiled"
echo launcher > "$product/pvlauncher.exe"
echo uninstaller > "$product/uninstall.exe"
echo 0.1.6 > "$product/0.1.6/version.txt"
echo core > "$product/0.1.6/bin/pvcore.dll"
echo "not compiled yet" > "$product/0.1.6/cache/readme.txt"
# Entries whose names begin with "AppData\" (a backslash inside the name;
# 7-Zip stores "/" between folders) go to the local application data; the
# folder entry AppData beside them is left empty in staging.
mkdir "$product/AppData" "$product/AppData\\Tavrenco Empty Folders\\profiles"
echo "[window]" > "$product/AppData\\Tavrenco Empty Folders\\settings.ini"
(cd "$product" && 7zz a -t7z -bd -bso0 -bsp0 "$work/package.7z" .) || fail "7zz could not pack the product"
7zz x -bd -bso0 -bsp0 "-o$work/expected" "$work/package.7z" || fail "7zz could not unpack the package"
rm -rf "$work/expected/AppData" "$work/expected/AppData\\"*
[ -d "$work/expected/0.1.6/cache/shaders/compiled" ] || fail "7-Zip kept no empty folder"

step "make-installer"
"$E2E_ROOT/scripts/make-installer" --arch x64 --package "$work/package.7z" --out "$work/installer.exe" \
    || fail "scripts/make-installer failed"
INSTALLER="$work/installer.exe"

reset_prefix
rm -rf "$app_data"
target="$DRIVE_C/Program Files/Tavrenco/Plovix"
open_directory_view
# shellcheck disable=SC2086
click_at "$window" $BUTTON_RIGHT_POINT
view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
[ "$view" = finished ] || fail "the installation ended in the $view view"

expect_installed_tree "$work/expected" "$target"
# The AppData entries are the user's, listed for that user.
[ "$(grep -c '^userfile' <<< "$RECORD_LINES")" = "$(find "$app_data" -type f | wc -l)" ] \
    || fail "the record does not list each AppData file: $RECORD_LINES"
[ -d "$app_data/profiles" ] && [ -f "$app_data/settings.ini" ] \
    || fail "the AppData entries are not in the local application data"
exit_through "$CLOSE_BUTTON_POINT"
echo "PASS"
