# What every journey shares: the installer under test, a prefix reset to
# "nothing installed", entering a path into the page, and clean-up of what a
# journey started. Sourced by the journey scripts and the hostile-package run
# with the installer as argument; WINEPREFIX, HOME and DISPLAY come from
# scripts/test. A script that goes on after a failure defines its own fail()
# after sourcing this, and the helpers here use it.
set -euo pipefail

E2E_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$E2E_ROOT/scripts/lib/wine.sh"
source "$E2E_ROOT/scripts/lib/installer-window.sh"

INSTALLER="${1:?usage: $0 <installer.exe>}"
: "${WINEPREFIX:?WINEPREFIX must name the test prefix}"
: "${DISPLAY:?DISPLAY must name an X server}"
export WINEDEBUG="${WINEDEBUG:--all}"
DRIVE_C="$WINEPREFIX/drive_c"
# The installer makes its staging folder inside the installation directory;
# installers before it made theirs here (SystemTemp, else Program Files, as
# Wine reports them), and a run removes what they left.
EARLIER_STAGING=$(wine_staging_parent) || { echo "FAIL: no place for staging folders" >&2; exit 1; }
DEFAULT_DIRECTORY="$DRIVE_C/Program Files/Tavrenco/Plovix"
# Screenshots of the views a journey judges, for a look after a failure.
SCREENSHOTS="${E2E_SCREENSHOTS:-$E2E_ROOT/build/e2e-screenshots}"
mkdir -p "$SCREENSHOTS"

fail() { printf 'FAIL: %s\n' "$*" >&2; exit 1; }
step() { printf -- '--- %s\n' "$*" >&2; }

# Ends every process of the prefix and waits until its server has gone, so
# that the next Wine command starts a fresh one instead of meeting a dying one.
stop_prefix() {
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w >/dev/null 2>&1 || true
}

# set_value <key> <name> <text>: a REG_SZ value in the prefix's registry.
set_value() {
    wine reg add "$1" /v "$2" /t REG_SZ /d "$3" /f >/dev/null 2>&1 || fail "could not set $1 $2"
}

# Nothing installed, nothing running: files, records and shortcuts of an
# earlier journey are removed.
reset_prefix() {
    stop_prefix
    rm -rf "$DRIVE_C/Program Files/Tavrenco"
    staging_folders_in "$EARLIER_STAGING" | xargs -r -d '\n' rm -rf
    find "$DRIVE_C" "$HOME" -name 'Plovix.lnk' -delete 2>/dev/null || true
    local root
    for root in HKLM HKCU; do
        wine reg delete "$root\\Software\\Tavrenco" /f >/dev/null 2>&1 || true
        wine reg delete "$root\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix" /f >/dev/null 2>&1 || true
    done
}

# start_installer [arguments]: starts $INSTALLER in the background under
# report_exit.exe, which keeps the exit code Windows gives it: Wine's server
# may kill the Unix side of an installer that has already ended
# (tests/support/report_exit.cpp). Its output goes to INSTALLER_OUTPUT:
# $INSTALLER_LOG if set, else the journey's own file beside its screenshots,
# kept for a look after a failure. Sets INSTALLER_PID, the Wine process that
# lasts as long as the installer, and INSTALLER_CODE_FILE, where its code is
# kept (see installer_exit_code).
INSTALLER_PID=""
INSTALLER_CODE_FILE=""
INSTALLER_OUTPUT=""
# "<bytes before> <log>" for each installer the journey started: what each
# logged since is the journey's.
JOURNEY_LOGS=()
start_installer() {
    : "${PLOVIX_REPORT_EXIT:?PLOVIX_REPORT_EXIT must name report_exit.exe}"
    local log
    log=$(default_log)
    JOURNEY_LOGS+=("$(stat -c %s "$log" 2>/dev/null || echo 0) $log")
    INSTALLER_CODE_FILE=$(mktemp)
    INSTALLER_OUTPUT=${INSTALLER_LOG:-$SCREENSHOTS/$(basename "$0" .sh)-installer.log}
    wine "$PLOVIX_REPORT_EXIT" "$(windows_path "$INSTALLER_CODE_FILE")" "$(windows_path "$INSTALLER")" "$@" \
        >"$INSTALLER_OUTPUT" 2>&1 &
    INSTALLER_PID=$!
}

# installer_exit_code [pid code-file]: once the installer started there has
# ended, its exit code as Windows gave it, or "none" when none was reported.
installer_exit_code() {
    local pid="${1:-$INSTALLER_PID}" file="${2:-$INSTALLER_CODE_FILE}" code
    wait "$pid" 2>/dev/null || true
    code=$(tr -d '\r\n' < "$file" 2>/dev/null)
    rm -f "$file"
    echo "${code:-none}"
}

# expect_installer_window: waits for the window of the installer just
# started and sets window; fails saying why there is none: the installer
# ended (its code and what it and Wine printed) or it showed none in time.
expect_installer_window() {
    window=$(wait_for_window "$HANG_BOUND" "$INSTALLER_PID") && return 0
    kill -0 "$INSTALLER_PID" 2>/dev/null && fail "no installer window within $HANG_BOUND s"
    local code
    code=$(installer_exit_code)
    tail -n 40 "$INSTALLER_OUTPUT" >&2 2>/dev/null || true
    fail "no installer window: the installer ended with exit code $code"
}

# expect_exit_code_zero [pid code-file]: the installer ended with code 0.
expect_exit_code_zero() {
    local code
    code=$(installer_exit_code "$@")
    [ "$code" = 0 ] || fail "the installer ended with exit code $code"
}

# installer_process: the Unix process of the installer itself (the Wine
# process that report_exit.exe started), or nothing. Wine starts it detached,
# not as a child of report_exit's Unix process, under the program's Windows
# path as its first argument.
installer_process() {
    local path cmdline first pid
    path=$(windows_path "$INSTALLER")
    for cmdline in /proc/[0-9]*/cmdline; do
        IFS= read -r -d '' first 2>/dev/null <"$cmdline" || continue
        [ "$first" = "$path" ] || continue
        pid=${cmdline#/proc/}
        echo "${pid%/cmdline}"
        return 0
    done
}

# open_directory_view [arguments]: starts the installer and waits for its
# directory view; sets INSTALLER_PID and window.
open_directory_view() {
    start_installer "$@"
    expect_installer_window
    wait_for_view "$window" "$HANG_BOUND" directory >/dev/null || fail "the directory view did not show"
}

# expect_error_view <message> <screenshot>: the installation ends in the
# error view showing that message (see is_message); the window is saved as
# <screenshot>.png in SCREENSHOTS.
expect_error_view() {
    local view extent
    view=$(wait_for_view "$window" 300 finished error) || fail "the installation did not end"
    [ "$view" = error ] || fail "the installation ended in the $view view"
    extent=$(message_extent "$window")
    is_message "$extent" "$1" || fail "the message is not $1 (its text reaches $extent px)"
    import -silent -window "$window" "$SCREENSHOTS/$2.png"
}

finish_journey() {
    stop_prefix
}
trap finish_journey EXIT

# enter_directory <path>: replaces the path box's text with the path
# through the window's own messages (tests/e2e/enter_path.cpp), which cannot
# lose a key as X key events on a busy machine do.
enter_directory() {
    : "${PLOVIX_ENTER_PATH:?PLOVIX_ENTER_PATH must name enter_path.exe}"
    local point
    read -r -a point <<< "$DIRECTORY_BOX_POINT"
    wine "$PLOVIX_ENTER_PATH" "$INSTALLER_TITLE" "${point[0]}" "${point[1]}" "$1" >&2 \
        || fail "the path '$1' could not be entered"
}

# unix_path_of <Windows path>: where a drive-letter path lies, through the
# prefix's dosdevices.
unix_path_of() {
    local path="$1" drive base rest
    drive=${path:0:1}
    base=$(readlink -f "$WINEPREFIX/dosdevices/${drive,,}:")
    rest=${path:2}
    printf '%s%s\n' "${base%/}" "${rest//\\//}"
}

# logged_staging_folders: the staging folders the installers of this journey
# logged making ("staging folder: <path>"), as Unix paths, one a line.
logged_staging_folders() {
    local entry offset log
    for entry in "${JOURNEY_LOGS[@]}"; do
        offset=${entry%% *}
        log=${entry#* }
        [ -f "$log" ] || continue
        tail -c +"$((offset + 1))" "$log" | tr -d '\r' \
            | sed -n 's/.*,log:staging folder: \([A-Za-z]:\\[^,]*\).*/\1/p' \
            | while IFS= read -r path; do unix_path_of "$path"; done
    done
}

# staging_folders: the staging folders in every place one may be: the
# directories the journey's installers made theirs in, the default
# installation directory and where earlier installers made theirs.
staging_folders() {
    {
        logged_staging_folders | while IFS= read -r folder; do dirname "$folder"; done
        printf '%s\n' "$DEFAULT_DIRECTORY" "$EARLIER_STAGING"
    } | sort -u | while IFS= read -r parent; do
        if [ -d "$parent" ]; then staging_folders_in "$parent"; fi
    done | sort -u
}

# make_version_installer <work folder> <version> [extra top-level file]:
# <work>/installer-<version>.exe around a small package of that version
# (launcher, uninstaller, <version>/version.txt, <version>/bin/pvcore.dll).
make_version_installer() {
    local work="$1" version="$2" extra="${3:-}" package="$1/package-$2"
    mkdir -p "$package/$version/bin"
    printf 'launcher %s\n' "$version" > "$package/pvlauncher.exe"
    printf 'uninstaller %s\n' "$version" > "$package/uninstall.exe"
    [ -z "$extra" ] || printf '%s %s\n' "$extra" "$version" > "$package/$extra"
    printf '%s\n' "$version" > "$package/$version/version.txt"
    printf 'core %s\n' "$version" > "$package/$version/bin/pvcore.dll"
    step "make-installer $version"
    "$E2E_ROOT/scripts/make-installer" --arch x64 --package "$package" --out "$work/installer-$version.exe" \
        >"$work/make-$version.log" 2>&1 || { cat "$work/make-$version.log" >&2; fail "scripts/make-installer $version failed"; }
}

# default_log [installer.exe]: where that installer logs for the desktop
# user: <local app data>\Tavrenco\Plovix\log\<program name>.log.
default_log() {
    local exe user_dir
    exe=$(basename "${1:-$INSTALLER}")
    user_dir=$(find "$DRIVE_C/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)
    echo "$user_dir/AppData/Local/Tavrenco/Plovix/log/${exe%.*}.log"
}

# expect_logged <log> <text>...: each text is in the log.
expect_logged() {
    local log="$1" text
    shift
    [ -f "$log" ] || fail "no log at $log"
    for text in "$@"; do
        grep -qF -- "$text" "$log" || { tail -n 20 "$log" >&2; fail "the log does not say '$text'"; }
    done
}
# expect_staging_folder_made_in <directory>: the installer's log names the
# staging folder it made, and it lies in <directory>, the installation
# directory (so that the checks for what is left look in the right place).
expect_staging_folder_made_in() {
    local made
    made=$(logged_staging_folders | tail -n 1)
    [ -n "$made" ] || fail "the installer logged no staging folder"
    [ "$(dirname "$made")" = "$(readlink -f "$1")" ] || fail "the staging folder $made is not in $1"
}
# expect_no_staging_folder: none is left where one may be (staging_folders).
expect_no_staging_folder() {
    local left
    left=$(staging_folders)
    [ -z "$left" ] || fail "a staging folder is left behind: $left"
}

visible_windows() {
    xdotool search --onlyvisible --name . 2>/dev/null | sort || true
}

# end_unattended <what> <windows before>: waits for the program started as
# INSTALLER_PID to end; prints its exit code. Fails when a window appears on
# the way (Xvfb shows no other program's) or it does not end by itself.
end_unattended() {
    local what="$1" before="$2" shown=""
    for _ in $(seq 1 $(( HANG_BOUND * 10 ))); do
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        [ -n "$shown" ] || shown=$(comm -13 <(printf '%s\n' "$before") <(visible_windows) | grep . || true)
        sleep 0.1
    done
    kill -0 "$INSTALLER_PID" 2>/dev/null && fail "$what did not end by itself"
    [ -z "$shown" ] || fail "$what showed a window: $shown"
    installer_exit_code
}

# run_unattended <arguments...>: runs the installer to its end (end_unattended).
run_unattended() {
    local before
    before=$(visible_windows)
    start_installer "$@"
    end_unattended "installer $*" "$before"
}

# expect_code <code> <arguments...>: an unattended run ends with that code
# and shows no window.
expect_code() {
    local want="$1" code
    shift
    code=$(run_unattended "$@")
    [ "$code" = "$want" ] || fail "installer $* ended with $code, not $want"
}

# expect_record <directory> [record_check.py options]: the installation
# record in <directory> lists what lies there and in the profiles
# (tests/e2e/record_check.py); its other lines (shortcuts, values, keys,
# per-user files) go to RECORD_LINES.
RECORD_LINES=""
expect_record() {
    local dir="$1"
    shift
    RECORD_LINES=$(python3 "$E2E_ROOT/tests/e2e/record_check.py" "$dir" --prefix "$WINEPREFIX" "$@") \
        || fail "the installation record in $dir does not hold"
}

# expect_installed_tree <tree> <directory>: the directory holds the tree (as
# 7-Zip unpacks the package) and the installation record, which lists
# exactly that tree.
expect_installed_tree() {
    diff -r -x installation.record "$1" "$2" >&2 || fail "$2 is not the package as 7-Zip unpacks it"
    expect_record "$2" --package "$1"
}

shortcut_count() {
    find "$DRIVE_C" "$HOME" -name 'Plovix.lnk' 2>/dev/null | wc -l
}

# No installation record and no shortcut: what a failed installation must
# leave behind.
expect_nothing_recorded() {
    local key state
    for key in 'HKLM\Software\Tavrenco\Plovix' 'HKLM\Software\Tavrenco\Plovix\version' \
               'HKCU\Software\Tavrenco\Plovix\version' \
               'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'; do
        state=$(reg_key_state "$key") || fail "the registry could not be read"
        [ "$state" = absent ] || fail "$key was written"
    done
    [ "$(shortcut_count)" = 0 ] || fail "shortcuts were made"
}

# exit_through <point>: clicks a button that ends the installer; it must end
# with code 0 and leave no staging folder behind.
exit_through() {
    # shellcheck disable=SC2086
    click_at "$window" $1
    wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the button did not end the installer"
    expect_exit_code_zero
    expect_no_staging_folder
}
