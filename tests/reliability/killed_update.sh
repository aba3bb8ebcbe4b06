#!/usr/bin/env bash
# An update ended hard: 4.1.0 of a product with a shared folder common/ is
# installed (/S), then the 4.2.0 installer (update /S) is killed from outside
# (kill -9 of its Wine process) at moments spread over its work: while it
# unpacks, after each step that renames, moves, copies or links a file or
# folder, and after its first registry value. The moments are those the
# pausing build of the 4.2.0 installer lists in a run of its own; at each it
# stops for good and the test kills it. Then:
#  - every top-level file and folder of the installation is whole and of one
#    version: the launcher, the uninstaller and the notes byte for byte as
#    one of the two packages has them, common/ and each version folder as a
#    whole as one package has it; the launcher's own version folder is
#    complete; before anything was switched everything is 4.1.0's, after the
#    switch everything 4.2.0's; only while the switch runs may common/ lack
#    its name, between the old folder leaving it and the new one taking it;
#  - the plain 4.2.0 installer run again (update /S) ends with 0 and leaves
#    exactly the 4.2.0 package and the 4.1.0 folder (now "last"), "current"
#    4.2.0, and no staging folder anywhere.
# Once on the system drive, once with /DIR on drive D:.
# Usage: killed_update.sh <4.1.0 installer> <4.2.0 installer> <pausing 4.2.0 installer> <fixtures folder>
# Runs inside scripts/test's environment (WINEPREFIX, HOME, DISPLAY).
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
usage="usage: killed_update.sh <4.1.0 installer> <4.2.0 installer> <pausing installer> <fixtures folder>"
old_installer="${1:?$usage}"
new_installer="${2:?$usage}"
pausing_installer="${3:?$usage}"
fixtures="${4:?$usage}"
source "$root/tests/e2e/journey.sh" "$new_installer"

old_tree="$fixtures/update-4.1.0.expected"
new_tree="$fixtures/update-4.2.0.expected"
[ -d "$old_tree" ] && [ -d "$new_tree" ] || fail "no update fixtures in $fixtures"
work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
version_key='HKLM\Software\Tavrenco\Plovix\version'

failures=0
cases=0
case_fail() {
    printf '  FAIL %s: %s\n' "$case_name" "$*"
    failures=$((failures + 1))
}

# tree_listing <folder>: every file below it with its hash, and every folder;
# the installation record is looked at on its own.
tree_listing() {
    (cd "$1" && find . -mindepth 1 ! -path ./installation.record -printf '%y %p\n' | sort | while read -r kind path; do
        if [ "$kind" = f ]; then printf '%s %s\n' "$(sha256sum < "$path" | cut -c1-64)" "$path"; else printf 'dir %s\n' "$path"; fi
    done)
}

same_tree() { [ "$(tree_listing "$1")" = "$(tree_listing "$2")" ]; }

# which_version <relative path>: 4.1.0 or 4.2.0 when the installed entry is
# that package's, whole (a folder with exactly its contents); "none" when it
# is not there; "mixed" otherwise.
which_version() {
    local installed="$target/$1" version tree
    [ -e "$installed" ] || { echo none; return; }
    for version in 4.1.0 4.2.0; do
        tree="$fixtures/update-$version.expected/$1"
        if [ -f "$installed" ] && [ -f "$tree" ] && cmp -s "$installed" "$tree"; then echo "$version"; return; fi
        if [ -d "$installed" ] && [ -d "$tree" ] && same_tree "$installed" "$tree"; then echo "$version"; return; fi
    done
    echo mixed
}

# staging_left: staging folders where the installer may make them.
staging_left() {
    { staging_folders; find "$target" -mindepth 1 -maxdepth 1 -type d -name 'Install-Plovix-*' 2>/dev/null; } | sort -u
}

# run_to_end <installer> <arguments...>: runs it to its end; its exit code.
run_to_end() {
    INSTALLER="$1"
    shift
    start_installer "$@"
    wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || { echo hang; return; }
    installer_exit_code
}

install_old() {
    reset_prefix
    rm -rf "$WINEPREFIX.drive-d/Apps"
    local code
    code=$(run_to_end "$old_installer" /S "${dir_switch[@]}")
    [ "$code" = 0 ] || fail "4.1.0 was not installed on $volume (exit code $code)"
    same_tree "$target" "$old_tree" || fail "4.1.0 is not installed as packed on $volume"
}

# The moments of a run of the pausing build that is not stopped.
list_moments() {
    local moments="$work/moments-$volume.txt" code
    install_old
    rm -f "$moments"
    export PLOVIX_MOMENTS
    PLOVIX_MOMENTS=$(windows_path "$moments")
    code=$(run_to_end "$pausing_installer" update /S)
    unset PLOVIX_MOMENTS
    [ "$code" = 0 ] || fail "the pausing build did not install 4.2.0 on $volume when not stopped (exit code $code)"
    same_tree "$new_tree/4.2.0" "$target/4.2.0" || fail "the pausing build's run left no complete 4.2.0 on $volume"
    local places
    places=$(grep -c '^place ' "$moments" || true)
    [ "$places" -gt 0 ] || fail "the pausing build listed no moment of placing on $volume"
    # While unpacking, every placing step (a spread of 12 when there are
    # more), and the first registry value.
    echo "write:3"
    if [ "$places" -le 12 ]; then
        seq 1 "$places" | sed 's/^/place:/'
    else
        for i in $(seq 0 11); do echo "place:$(( 1 + i * (places - 1) / 11 ))"; done
    fi
    echo "record:1"
}

kill_at() {
    local moment="$1" paused="$work/paused" code pid
    case_name="$volume, killed at $moment"
    cases=$((cases + 1))
    install_old
    rm -f "$paused"
    export PLOVIX_PAUSE_AT="$moment" PLOVIX_PAUSED
    PLOVIX_PAUSED=$(windows_path "$paused")
    INSTALLER="$pausing_installer"
    start_installer update /S
    unset PLOVIX_PAUSE_AT PLOVIX_PAUSED
    local i
    for i in $(seq 1 $(( HANG_BOUND * 10 ))); do
        [ -e "$paused" ] || ! kill -0 "$INSTALLER_PID" 2>/dev/null && break
        sleep 0.1
    done
    if [ ! -e "$paused" ]; then
        case_fail "never reached the moment (exit code $(installer_exit_code))"
        return
    fi
    pid=$(installer_process)
    [ -n "$pid" ] || { case_fail "no installer process to kill"; return; }
    kill -9 "$pid"
    wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || { case_fail "the killed installer did not end"; return; }
    installer_exit_code >/dev/null
    stop_prefix

    local launcher entry version versions=""
    launcher=$(which_version pvlauncher.exe)
    case "$launcher" in
        4.1.0|4.2.0) ;;
        *) case_fail "the launcher is $launcher"; launcher="" ;;
    esac
    for entry in uninstall.exe notes.txt changes-4.2.0.txt common 4.1.0 4.2.0; do
        version=$(which_version "$entry")
        case "$version" in
            mixed) case_fail "$entry is not whole, nor of one version" ;;
            # A folder that replaces one takes its name after the old one
            # has left it: in between, during the switch, it has none.
            none) [ "$entry" = changes-4.2.0.txt ] || [ "$entry" = 4.2.0 ] \
                      || { [ "$entry" = common ] && [[ "$moment" == place:* ]]; } \
                      || case_fail "$entry is missing" ;;
            *) versions="$versions $entry=$version" ;;
        esac
    done
    # The record is whole and of one version too (it is switched in last).
    local record
    record=$(sed -n 's/^version\t//p' "$target/installation.record" 2>/dev/null || true)
    case "$record" in
        4.1.0|4.2.0) ;;
        *) case_fail "the installation record is not one of 4.1.0 or 4.2.0: '$record'" ;;
    esac
    if [ -n "$launcher" ] && [ "$(which_version "$launcher")" != "$launcher" ]; then
        case_fail "the launcher is $launcher's but its version folder is not complete"
    fi
    # Outside the switch, one version throughout.
    local expected=""
    case "$moment" in
        write:*) expected=4.1.0 ;;
        record:*) expected=4.2.0 ;;
    esac
    if [ -n "$expected" ]; then
        for entry in pvlauncher.exe uninstall.exe notes.txt common; do
            [ "$(which_version "$entry")" = "$expected" ] || case_fail "$entry is not $expected's"
        done
        [ "$record" = "$expected" ] || case_fail "the installation record is not $expected's"
    fi

    code=$(run_to_end "$new_installer" update /S)
    [ "$code" = 0 ] || case_fail "the run after it ended with $code"
    mkdir -p "$work/after"
    rm -rf "$work/after/tree"
    cp -a "$new_tree" "$work/after/tree"
    cp -a "$old_tree/4.1.0" "$work/after/tree/4.1.0"
    same_tree "$target" "$work/after/tree" || case_fail "the run after it left no complete 4.2.0 beside 4.1.0"
    python3 "$root/tests/e2e/record_check.py" "$target" --prefix "$WINEPREFIX" --package "$work/after/tree" \
        --version 4.2.0 >/dev/null || case_fail "the record after it does not list 4.2.0 beside 4.1.0"
    [ "$(reg_value "$version_key" current)" = 4.2.0 ] || case_fail "current is not 4.2.0 after the run after it"
    local left
    left=$(staging_left)
    [ -z "$left" ] || case_fail "staging folders are left: $left"
    printf '  %s: %s\n' "$case_name" "${versions# }"
}

for volume in C D; do
    if [ "$volume" = C ]; then
        dir_switch=()
        target="$DRIVE_C/Program Files/Tavrenco/Plovix"
    else
        dir_switch=('/DIR=D:\Apps')
        target="$WINEPREFIX.drive-d/Apps/Tavrenco/Plovix"
    fi
    moments=$(list_moments) || fail "the moments on $volume could not be listed"
    step "the moments on $volume: $(echo $moments)"
    for moment in $moments; do
        kill_at "$moment"
    done
done

printf '%s cases, %s failures\n' "$cases" "$failures"
[ "$failures" = 0 ] || exit 1
echo PASS
