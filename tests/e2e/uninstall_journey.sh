# What the uninstaller's journeys share, sourced after journey.sh: an
# installation of the sample product by the real installer with its record
# beside it (make_record.exe writes one where the installer wrote none),
# the uninstaller's window, and the check that nothing of a record is left
# but what the user changed or added and the folders that hold it.
: "${PLOVIX_MAKE_RECORD:?PLOVIX_MAKE_RECORD must name make_record.exe}"
TARGET="$DEFAULT_DIRECTORY"
TARGET_WINDOWS='C:\Program Files\Tavrenco\Plovix'
UNINSTALLER_TITLE="Plovix0.1.6卸载程序"
SAMPLE_INSTALLER="$INSTALLER"
PENDING_KEY='HKLM\System\CurrentControlSet\Control\Session Manager'

# install_with_record <work folder> [uninstaller to put in place]: nothing
# installed, then the sample installed with /S and its record, a copy of
# which goes to <work>/record.
install_with_record() {
    local work="$1" code
    reset_prefix
    wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1 || true
    INSTALLER="$SAMPLE_INSTALLER"
    start_installer /S
    wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || fail "the installer did not end"
    code=$(installer_exit_code)
    [ "$code" = 0 ] || fail "the sample was not installed (exit code $code)"
    [ -z "${2:-}" ] || cp "$2" "$TARGET/uninstall.exe"
    # The product lies in its version folder, where it is stopped from.
    cp "$TARGET/plovix.exe" "$TARGET/0.1.6/plovix.exe"
    wine "$PLOVIX_MAKE_RECORD" "$TARGET_WINDOWS" || fail "no record of the installation"
    cp "$TARGET/installation.record" "$work/record"
    grep -q '^file	[0-9]*	[0-9a-f]*	0\.1\.6\\' "$work/record" || fail "the record lists no file of 0.1.6"
    grep -q '^shortcut	' "$work/record" || fail "the record lists no shortcut"
}

# run_uninstaller <arguments...>: starts <directory>\uninstall.exe under
# report_exit.exe in the background, as start_installer does an installer,
# by its path on C: as Apps & Features would; sets INSTALLER_PID and
# INSTALLER_CODE_FILE, its output in INSTALLER_OUTPUT.
UNINSTALLER_WINDOWS="$TARGET_WINDOWS\uninstall.exe"
run_uninstaller() {
    INSTALLER_CODE_FILE=$(mktemp)
    INSTALLER_OUTPUT=$SCREENSHOTS/$(basename "$0" .sh)-uninstaller.log
    wine "$PLOVIX_REPORT_EXIT" "$(windows_path "$INSTALLER_CODE_FILE")" "$UNINSTALLER_WINDOWS" "$@" \
        >"$INSTALLER_OUTPUT" 2>&1 &
    INSTALLER_PID=$!
}

# uninstaller_process: the uninstaller's own Wine process, as installer_process.
uninstaller_process() {
    local cmdline first pid
    for cmdline in /proc/[0-9]*/cmdline; do
        IFS= read -r -d '' first 2>/dev/null <"$cmdline" || continue
        [ "$first" = "$UNINSTALLER_WINDOWS" ] || continue
        pid=${cmdline#/proc/}
        echo "${pid%/cmdline}"
        return 0
    done
}

# uninstall_unattended [arguments...]: runs `uninstall.exe /S` to its end,
# failing when a window shows on the way; prints its exit code.
visible_windows() {
    xdotool search --onlyvisible --name . 2>/dev/null | sort || true
}
uninstall_unattended() {
    local before shown=""
    before=$(visible_windows)
    run_uninstaller /S "$@"
    for _ in $(seq 1 $(( HANG_BOUND * 10 ))); do
        kill -0 "$INSTALLER_PID" 2>/dev/null || break
        [ -n "$shown" ] || shown=$(comm -13 <(printf '%s\n' "$before") <(visible_windows) | grep . || true)
        sleep 0.1
    done
    kill -0 "$INSTALLER_PID" 2>/dev/null && fail "uninstall.exe /S did not end by itself"
    [ -z "$shown" ] || fail "uninstall.exe /S showed a window"
    installer_exit_code
}

registry_value_exists() {  # <key> <name>; an empty name is the key's default value
    if [ -z "$2" ]; then wine reg query "$1" /ve >/dev/null 2>&1; else wine reg query "$1" /v "$2" >/dev/null 2>&1; fi
}

# expect_record_gone <record> [kept relative path...]: every file, folder,
# value, key and shortcut the record lists is gone, except the kept files
# and the folders above them; the record itself and the uninstaller under
# its name too.
expect_record_gone() {
    local record="$1" kept=("${@:2}") kind a b c d path root state left=""
    is_kept() {
        local k
        for k in "${kept[@]}"; do
            [ "$1" = "$k" ] || [[ "$k" == "$1"\\* ]] && return 0
        done
        return 1
    }
    while IFS= read -r line; do
        IFS=$'\x1f' read -r kind a b c d <<< "$(printf '%s' "$line" | tr '\t' '\037')"
        case "$kind" in
            file|folder)
                local relative="$c"
                [ "$kind" = folder ] && relative="$a"
                path="$TARGET/${relative//\\//}"
                if is_kept "$relative"; then
                    [ -e "$path" ] || left="$left; $kind $relative was not kept"
                elif [ -e "$path" ]; then
                    left="$left; $kind $relative"
                fi
                ;;
            value)
                root=HKLM; [ "$a" = HKCU ] && root=HKCU
                registry_value_exists "$root\\$c" "$d" && left="$left; value $root\\$c\\$d"
                ;;
            key)
                state=$(reg_key_state "$a\\$c") || fail "the registry could not be read"
                [ "$state" = absent ] || left="$left; key $a\\$c"
                ;;
            shortcut)
                [ -e "$(unix_path_of "$b")" ] && left="$left; shortcut $b"
                ;;
        esac
    done < <(tail -n +3 "$record")
    [ -e "$TARGET/installation.record" ] && left="$left; the record"
    [ -e "$TARGET/uninstall.exe" ] && left="$left; uninstall.exe"
    [ -z "$left" ] || fail "left of the record:${left#;}"
}

# expect_restart_removes <what stays>: the uninstaller renamed aside and its
# directory are asked to go at the next restart; after one (wineboot -r,
# which carries out those deletions as Windows' Session Manager does) the
# directory is gone, or holds only what stays.
expect_restart_removes() {
    local pending aside
    pending=$(wine reg query "$PENDING_KEY" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r')
    aside=$(find "$TARGET" -maxdepth 1 -name 'uninstall-*.removed' -printf '%f\n')
    [ -n "$aside" ] || fail "the uninstaller was not renamed aside"
    [[ "$pending" == *"Plovix\\$aside"* ]] || fail "$aside is not asked to go at the next restart: $pending"
    [[ "$pending" == *'\Tavrenco\Plovix\0'* ]] || fail "the directory is not asked to go at the next restart: $pending"
    wine wineboot -r >/dev/null 2>&1
    wineserver -w
    [ ! -e "$TARGET/$aside" ] || fail "the restart did not remove the uninstaller"
    if [ -z "${1:-}" ]; then
        [ ! -e "$TARGET" ] || fail "the restart left the directory: $(ls -A "$TARGET")"
    else
        [ "$(cd "$TARGET" && find . -mindepth 1 | sort | tr '\n' ' ')" = "$1" ] \
            || fail "after the restart the directory holds: $(cd "$TARGET" && find . -mindepth 1 | sort | tr '\n' ' ')"
    fi
}
