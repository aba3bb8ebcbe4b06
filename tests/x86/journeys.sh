#!/usr/bin/env bash
# The x86 installer's journeys in a WoW64 prefix (64-bit Wine with its
# 32-bit side), run inside scripts/test-x86's emulated machine: what a
# 32-bit program sees on 64-bit Windows must show in the outcome, the
# "Program Files (x86)" folder and the WOW6432Node registry view.
# Usage: journeys.sh <update_default|interactive_install|uninstall_unattended> <installer.exe>
# WINEPREFIX, HOME and DISPLAY come from the caller.
set -euo pipefail
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$HERE/../../scripts/lib/common.sh"
source "$ROOT/scripts/lib/wine.sh"
source "$ROOT/scripts/lib/installer-window.sh"

JOURNEY="${1:?usage: $0 <journey> <installer.exe>}"
INSTALLER="${2:?usage: $0 <journey> <installer.exe>}"
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
: "${DISPLAY:?DISPLAY must name an X server}"
DRIVE_C="$WINEPREFIX/drive_c"
EXPECTED="$ROOT/build/x86/sample/package.expected"
OUT="${X86_JOURNEY_OUT:-$ROOT/build/x86-guest}"
mkdir -p "$OUT"

# Bounds against hangs, wide enough for a slow emulated machine.
WINDOW_LIMIT=900
VIEW_LIMIT=300
INSTALL_LIMIT=1500
EXIT_LIMIT=120

X86_DIR='C:\Program Files (x86)\Tavrenco\Plovix'
WOW_PRODUCT='HKLM\Software\WOW6432Node\Tavrenco\Plovix'
WOW_UNINSTALL='HKLM\Software\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'
NATIVE_PRODUCT='HKLM\Software\Tavrenco'
NATIVE_UNINSTALL='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
step() { printf -- '--- %s (%s)\n' "$*" "$(date -u +%T)" >&2; }

stop_prefix() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

# Every minute while the journey runs: the Wine processes with the CPU time
# they have used, the visible windows' names and the installer log's last
# line. A slow run shows CPU time growing; a stuck one shows it standing.
WATCH_PID=""
watch_journey() {
    local started=$SECONDS
    while sleep 60; do
        {
            printf -- '--- watch %d s (%s)\n' "$(( SECONDS - started ))" "$(date -u +%T)"
            ps -eo pid,etime,time,args | grep -i -e 'wine' -e '\.exe' | grep -v -e grep -e 'ps -eo' || true
            printf 'windows:'
            xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null | tr '\n' '|' || true
            printf '\n'
            printf 'log: %s\n' "$(tail -n1 "$OUT/$JOURNEY-installer.log" 2>/dev/null)"
        } >&2
    done
}

finish_journey() {
    [ -n "$WATCH_PID" ] && kill "$WATCH_PID" 2>/dev/null
    stop_prefix
}
trap finish_journey EXIT

# staging_folders [installation directory]: the staging folders where one
# may be: the installer makes its own in the installation directory; the
# installers before it made theirs in SystemTemp or the Program Files folder
# they were shown, and a run removes what they left.
staging_folders() {
    local parent
    for parent in "$DRIVE_C/windows/SystemTemp" "$DRIVE_C/Program Files (x86)" "$DRIVE_C/Program Files" ${1:+"$1"}; do
        [ -d "$parent" ] && staging_folders_in "$parent"
    done
    return 0
}

# logged_staging_parent: the folder the installer's log says it made its
# staging folder in (the last "staging folder: <path>"), as a Unix path.
logged_staging_parent() {
    local user log made
    user=$(find "$DRIVE_C/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
    log="$user/AppData/Local/Tavrenco/Plovix/log/$(basename "${INSTALLER%.*}").log"
    made=$(tr -d '\r' <"$log" 2>/dev/null | sed -n 's/.*,log:staging folder: [Cc]:\\\([^,]*\)\\Install-Plovix-.*/\1/p' | tail -n1)
    [ -n "$made" ] && printf '%s/%s\n' "$DRIVE_C" "${made//\\//}"
}

shortcuts() {
    { find "$DRIVE_C" "$HOME" -name 'Plovix.lnk' 2>/dev/null || true; } | sort -u
}

reset_prefix() {
    stop_prefix
    rm -rf "$DRIVE_C/Program Files (x86)/Tavrenco" "$DRIVE_C/Program Files/Tavrenco"
    staging_folders | xargs -r -d '\n' rm -rf
    shortcuts | xargs -r -d '\n' rm -f
    # One Wine start for all: each start of the prefix costs tens of seconds
    # in the emulated machine.
    local key commands=""
    for key in 'HKLM\Software\Tavrenco' 'HKLM\Software\WOW6432Node\Tavrenco' 'HKCU\Software\Tavrenco' \
               "$NATIVE_UNINSTALL" "$WOW_UNINSTALL"; do
        commands+="reg delete $key /f >nul 2>&1 & "
    done
    wine cmd /c "${commands% & }" >/dev/null 2>&1 || true
}

INSTALLER_PID=""
start_installer() {
    step "starting $(basename "$INSTALLER") $*"
    wine "$INSTALLER" "$@" >"$OUT/$JOURNEY-installer.log" 2>&1 &
    INSTALLER_PID=$!
    window=$(wait_for_window "$WINDOW_LIMIT" "$INSTALLER_PID") || fail "no installer window"
    step "window $window shown"
}

expect_value() {
    local got
    got=$(reg_value "$1" "$2") || true
    [ "$got" = "$3" ] || fail "$1 $2 is '$got', not '$3'"
}

expect_key() {
    local state
    state=$(reg_key_state "$1") || fail "the registry could not be read"
    [ "$state" = "$2" ] || fail "$1 is $state, not $2"
}

# The key as 64-bit programs see it. `wine reg` may start the 32-bit reg.exe,
# whose view of HKLM\Software is the WOW6432Node one: /reg:64 asks for the
# 64-bit view whichever reg runs.
expect_native_key_absent() {
    local output status=0
    output=$(wine reg query "$1" /reg:64 2>&1) || status=$?
    [ "$status" = 1 ] && [[ "$output" == *"Unable to find the specified registry key"* ]] && return 0
    printf '%s\n' "$output" | tr -d '\r' >&2
    fail "$1 is in the 64-bit view (reg exit $status)"
}

# The 32-bit view only: records under WOW6432Node, none in the 64-bit view.
# $1 is InstallPath as reg prints it.
expect_wow64_records() {
    expect_value "$WOW_PRODUCT" InstallPath "$1"
    expect_value "$WOW_PRODUCT\\version" current 0.1.6
    expect_value 'HKCU\Software\Tavrenco\Plovix\version' current 0.1.6
    expect_value "$WOW_UNINSTALL" DisplayVersion 0.1.6
    expect_value "$WOW_UNINSTALL" Publisher Tavrenco
    case "$(reg_value "$WOW_UNINSTALL" UninstallString)" in
        "$1"'\uninstall.exe'*|'"'"$1"'\uninstall.exe"'*) ;;
        *) fail "UninstallString does not name $1\\uninstall.exe" ;;
    esac
    expect_native_key_absent "$NATIVE_PRODUCT"
    expect_native_key_absent "$NATIVE_UNINSTALL"
}

# expect_installed <unix dir> <link text>: the files 7-Zip
# unpacks from the package, the desktop and Start-menu shortcuts naming the
# launcher by <link text> (their UTF-16 strings read with the zero bytes
# dropped, so ASCII only).
expect_installed() {
    local dir="$1" needle="$2" link n=0
    [ -d "$dir" ] || fail "nothing installed in $dir"
    diff -r -x installation.record "$EXPECTED" "$dir" >"$OUT/$JOURNEY-diff.txt" 2>&1 \
        || fail "the installed files differ from the package's (see $JOURNEY-diff.txt)"
    while read -r link; do
        [ -n "$link" ] || continue
        n=$(( n + 1 ))
        tr -d '\0' <"$link" | grep -aqF "$needle" || fail "$link does not name $needle"
        cp "$link" "$OUT/$JOURNEY-link-$n.lnk"
    done < <(shortcuts)
    [ "$n" = 2 ] || fail "$n shortcuts instead of the desktop and Start-menu ones"
    shortcuts | grep -q '/Desktop/Plovix.lnk$' || fail "no desktop shortcut"
    shortcuts | grep -q '/Programs/Tavrenco/Plovix/Plovix.lnk$' || fail "no Start-menu shortcut"
}

# Presses launch in the finished view: the launcher runs, the installer
# ends by itself with 0. Its staging folder was made in the installation
# directory and went once everything was in.
launch_and_end() {
    local dir="$1"
    [ "$(logged_staging_parent)" = "$dir" ] || fail "the staging folder was not made in $dir"
    [ -z "$(staging_folders "$dir")" ] || fail "a staging folder is left in the finished view"
    rm -f "$dir/pvlauncher-ran.txt"
    step "launch"
    # shellcheck disable=SC2086
    click_at "$window" $BUTTON_RIGHT_POINT
    wait_for_exit "$INSTALLER_PID" "$EXIT_LIMIT" || fail "the installer did not end after the launch"
    wait "$INSTALLER_PID" || fail "the installer ended with a non-zero exit code"
    for _ in $(seq 1 "$(( EXIT_LIMIT * 10 ))"); do
        [ -f "$dir/pvlauncher-ran.txt" ] && break
        sleep 0.1
    done
    [ -f "$dir/pvlauncher-ran.txt" ] || fail "the launcher did not run"
    [ -z "$(staging_folders "$dir")" ] || fail "a staging folder is left behind"
}

wait_for_finished() {
    local view
    view=$(wait_for_view "$window" "$INSTALL_LIMIT" finished error) || fail "the installation did not end"
    import -silent -window "$window" "$OUT/$JOURNEY-$view.png" || true
    [ "$view" = finished ] || fail "the installation ended in the $view view"
    step "finished view"
}

# enter_directory <text>: the box holds exactly the text, typed through the
# window's own messages by the x86 build of enter_path.exe, as the host's
# journeys type it: X key events reach the installer only when Wine gets
# round to them (in the emulated machine, a Ctrl+C was seen to be lost).
enter_directory() {
    local point
    read -r -a point <<< "$DIRECTORY_BOX_POINT"
    wine "$ROOT/build/x86/tests/e2e/enter_path.exe" "$INSTALLER_TITLE" "${point[0]}" "${point[1]}" "$1" >&2 \
        || fail "the path '$1' could not be entered"
}

# Update mode with no earlier installation: straight into the proposed
# directory, which for a 32-bit program on 64-bit Windows is the x86 one.
journey_update_default() {
    local dir="$DRIVE_C/Program Files (x86)/Tavrenco/Plovix" first
    reset_prefix
    start_installer update
    first=$(wait_for_view "$window" "$VIEW_LIMIT" directory installing finished error) || fail "no view showed"
    [ "$first" != directory ] || fail "update mode showed the directory view"
    wait_for_finished
    [ ! -e "$DRIVE_C/Program Files/Tavrenco" ] || fail "files went to the 64-bit Program Files"
    expect_installed "$dir" "$X86_DIR\\pvlauncher.exe"
    expect_wow64_records "$X86_DIR"
    launch_and_end "$dir"
}

# The user keeps nothing of the proposal (update_default checks it: the
# same choice): a directory with spaces and Chinese characters is entered,
# installed into and launched.
journey_interactive_install() {
    local typed='C:\Plovix 测试\应用'
    local dir="$DRIVE_C/Plovix 测试/应用/Tavrenco/Plovix"
    reset_prefix
    rm -rf "$DRIVE_C/Plovix 测试"
    start_installer
    wait_for_view "$window" "$VIEW_LIMIT" directory >/dev/null || fail "the directory view did not show"
    enter_directory "$typed"
    step "install"
    # shellcheck disable=SC2086
    click_at "$window" $BUTTON_RIGHT_POINT
    wait_for_view "$window" "$VIEW_LIMIT" installing finished >/dev/null || fail "pressing install did not leave the directory view"
    wait_for_finished
    expect_installed "$dir" '\Tavrenco\Plovix\pvlauncher.exe'
    # reg prints the CJK characters of the value as "?".
    expect_wow64_records 'C:\Plovix ??\??\Tavrenco\Plovix'
    [ ! -e "$DRIVE_C/Program Files (x86)/Tavrenco" ] || fail "files went to the proposed directory too"
    launch_and_end "$dir"
}

# The x86 installation of update_default taken away again by the
# uninstall.exe it placed, run as deployment tools run it: every record
# goes from the 32-bit view, the shortcuts and the installed files too;
# what the launcher wrote there (no part of the installation) stays, with
# the program moved aside until the restart that deletes it.
journey_uninstall_unattended() {
    local dir="$DRIVE_C/Program Files (x86)/Tavrenco/Plovix" status=0 left key
    journey_update_default
    step "uninstall.exe /S"
    wine "$dir/uninstall.exe" /S >"$OUT/$JOURNEY-uninstaller.log" 2>&1 || status=$?
    [ "$status" = 0 ] || fail "uninstall.exe /S ended with $status"
    for key in "$WOW_PRODUCT" "$WOW_UNINSTALL" 'HKCU\Software\Tavrenco\Plovix'; do
        expect_key "$key" absent
    done
    [ -z "$(shortcuts)" ] || fail "shortcuts are left: $(shortcuts | tr '\n' ' ')"
    left=$(cd "$dir" && find . -mindepth 1 | sort | tr '\n' ' ')
    [[ "$left" =~ ^\./pvlauncher-ran\.txt\ \./uninstall-[0-9a-f]{32}\.removed\ $ ]] \
        || fail "left in the installation directory: $left"
}

watch_journey &
WATCH_PID=$!
case "$JOURNEY" in
    update_default|interactive_install|uninstall_unattended) "journey_$JOURNEY" ;;
    *) fail "unknown journey $JOURNEY" ;;
esac
echo PASS
