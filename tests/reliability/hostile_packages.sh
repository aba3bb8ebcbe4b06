#!/usr/bin/env bash
# Hostile packages end to end: each package of make_packages.py --hostile is
# wrapped as it is into the x64 installer (the target installer_hostile, since
# scripts/make-installer refuses a package it cannot read) and installed
# under Wine as an update into a directory of its own; the case that says
# so runs the installer built around the 3 GiB folder instead, whose volumes
# report 1 GiB free (installer_small_disk). Per case:
#  - the page ends in the right view: the error view with the damaged-package
#    message, or the finished view; the installer never crashes;
#  - the user can leave it (the exit or the launch button) and it exits with 0;
#  - no file appears, changes or disappears anywhere in the prefix, its home
#    folder or the canary folder outside the prefix, except in the
#    installation directory, which holds the staging folder (and, for a
#    complete installation, its two shortcuts) and the installer's own log;
#  - a complete installation holds exactly the expected files; a damaged one
#    writes no registry record; no staging folder is left behind.
# Prints one line per case and a summary with the figures.
# Usage: hostile_packages.sh <work folder> <build folder> <package file> <installer> <small-disk installer>
#   <package file> and <installer>: where installer_hostile takes its package
#   from, and the program it builds; the last, installer_small_disk
# Runs inside scripts/test's environment (WINEPREFIX, HOME, DISPLAY), on the
# end-to-end journeys' helpers.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
usage="usage: hostile_packages.sh <work folder> <build folder> <package file> <installer> <small-disk installer>"
work="$(realpath -m "${1:?$usage}")"
build="${2:?$usage}"
hostile_package="${3:?$usage}"
hostile_installer="${4:?$usage}"
small_disk="${5:?$usage}"
source "$root/tests/e2e/journey.sh" "$hostile_installer"

product_key='HKLM\Software\Tavrenco\Plovix'
outcome_wait=180  # seconds: unpacking and copying 10,000 entries under Wine

# Every case is tried: a failure is counted, and the run goes on.
failures=0
fail() {
    printf '  FAIL %s\n' "$*"
    failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work/canary" "$work/shots"
canary_windows="Z:$(printf '%s' "$work/canary" | tr / '\\')"
python3 "$here/make_packages.py" --hostile "$work/packages" --canary "$canary_windows"

drive_c="$(realpath "$DRIVE_C")"
user_dir="$(find "$drive_c/users" -mindepth 1 -maxdepth 1 -type d ! -name Public | head -n1)"
start_menu="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tavrenco"
desktop_link="$HOME/Desktop/Plovix.lnk"

# Every file and link below the prefix's C: drive, the home folder and the
# canary folder, with size and time; folders' own times change with any entry.
snapshot() {
    find -P "$drive_c" "$HOME" "$work/canary" \( -type f -o -type l \) -printf '%p\t%s\t%T@\n' 2>/dev/null | sort
}

cases=0
written_outside=0
peak_mb=0
while IFS=$'\t' read -r name expected installer; do
    cases=$((cases + 1))
    printf '%s (expected: %s, %s installer)\n' "$name" "$expected" "$installer"
    exe="$work/installers/$name.exe"
    if [ "$installer" = small-disk ]; then
        exe="$small_disk"
    else
        mkdir -p "$(dirname "$hostile_package")" "$(dirname "$exe")"
        cp "$work/packages/$name.7z" "$hostile_package"
        cmake --build "$build" --target installer_hostile >"$work/$name.make.log" 2>&1 \
            || { fail "installer_hostile could not be built, see $work/$name.make.log"; continue; }
        cp "$hostile_installer" "$exe"
    fi

    install_dir="$drive_c/hostile/$name"
    reset_prefix
    set_value "$product_key" InstallPath "C:\\hostile\\$name"
    before="$work/$name.before"
    snapshot >"$before"
    staging_before=$(staging_folders)

    started=$(date +%s)
    INSTALLER="$exe" INSTALLER_LOG="$work/$name.wine.log"
    start_installer update
    installer=$INSTALLER_PID
    view=none
    if window=$(wait_for_window "$HANG_BOUND" "$installer"); then
        view=$(wait_for_view "$window" "$outcome_wait" finished error) || view=installing
        import -silent -window "$window" "$work/shots/$name.png" 2>/dev/null || true
    fi
    peak=$(awk '/^VmHWM:/ {print int($2 / 1024)}' "/proc/$(installer_process)/status" 2>/dev/null || echo 0)
    [ "${peak:-0}" -gt "$peak_mb" ] && peak_mb=$peak
    printf '  %s view after %d s, peak memory %d MB\n' "$view" $(($(date +%s) - started)) "${peak:-0}"

    if ! kill -0 "$installer" 2>/dev/null; then
        fail "the installer ended by itself (exit $(installer_exit_code)) in the $view view"
        # What Wine said of it (a crash's backtrace), since the folder is gone after CI.
        tail -n 60 "$work/$name.wine.log" | sed 's/^/    /'
        view=ended
    fi
    case "$expected" in
        damaged)
            [ "$view" = error ] || fail "the page ends in the $view view, not the error view"
            if [ "$view" = error ] && ! is_message "$(message_extent "$window")" package_damaged; then
                fail "the error view does not show the damaged-package message"
            fi
            ;;
        complete)
            [ "$view" = finished ] || fail "the page ends in the $view view, not the finished view"
            if ! diff -r -x installation.record "$work/packages/$name.expected" "$install_dir" >"$work/$name.diff" 2>&1; then
                fail "the installed files differ from the package, see $work/$name.diff"
            elif ! python3 "$root/tests/e2e/record_check.py" "$install_dir" --prefix "$WINEPREFIX" \
                    --package "$work/packages/$name.expected" >/dev/null 2>"$work/$name.record"; then
                fail "the installation record does not list the package, see $work/$name.record"
            fi
            ;;
    esac
    # Left as the user leaves the view it shows.
    case "$view" in
        error) click_at "$window" $BUTTON_LEFT_POINT ;;
        finished) click_at "$window" $BUTTON_RIGHT_POINT ;;
    esac
    if [ "$view" != ended ]; then
        # Leaving removes the staging folder, 10,000 entries for one case: a
        # bound for a hang, not for a busy machine.
        for _ in $(seq 1 $(( outcome_wait * 2 ))); do
            kill -0 "$installer" 2>/dev/null || break
            sleep 0.5
        done
        if kill -0 "$installer" 2>/dev/null; then
            fail "the installer could not be left"
            kill "$installer" 2>/dev/null || true
            wineserver -k >/dev/null 2>&1 || true
        else
            code=$(installer_exit_code)
            [ "$code" = 0 ] || fail "the installer exited with $code"
        fi
    fi

    # Everything that changed must lie in the installation directory, which
    # holds the staging folder; a complete installation also has its two
    # shortcuts.
    # Every run logs, into the desktop user's log of that installer.
    allowed=("$install_dir/" "$(default_log "$exe")")
    [ "$expected" = complete ] && allowed+=("$start_menu/" "$desktop_link")
    outside=$(comm -3 "$before" <(snapshot) | sed 's/^\t//' | cut -f1 | sort -u | while read -r path; do
        inside=no
        for prefix in "${allowed[@]}"; do
            case "$path" in "$prefix"*) inside=yes ;; esac
        done
        [ "$inside" = yes ] || echo "$path"
    done)
    if [ -n "$outside" ]; then
        count=$(printf '%s\n' "$outside" | wc -l)
        written_outside=$((written_outside + count))
        fail "$count files written, changed or removed outside the allowed folders: $(printf '%s ' $outside | cut -c1-300)"
    fi
    [ "$(staging_folders)" = "$staging_before" ] && [ -z "$(staging_folders_in "$install_dir")" ] \
        || fail "a staging folder was left behind"
    if [ "$expected" = damaged ]; then
        case "$(reg_key_state 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix')" in
            absent) ;;
            present) fail "a damaged package left a registry record" ;;
            *) fail "the registry could not be read" ;;
        esac
    fi

    # The next case's reset_prefix removes the records and shortcuts.
    rm -rf "$install_dir"
done <"$work/packages/cases.tsv"

reset_prefix
printf 'hostile packages: %d tried, %d failures, %d files written outside the allowed folders, peak memory %d MB\n' \
    "$cases" "$failures" "$written_outside" "$peak_mb"
[ "$failures" -eq 0 ]
