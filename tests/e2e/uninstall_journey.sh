# What the uninstaller's journeys share, sourced after journey.sh: an
# installation of the sample product by the real installer, with the record
# it wrote; the uninstaller that installation placed, started as Apps &
# Features starts it; and the checks that nothing of a record is left but
# what the user changed or added and the folders that hold it, and that the
# uninstaller and the directory are asked to go at the next restart.
TARGET="$DEFAULT_DIRECTORY"
TARGET_WINDOWS='C:\Program Files\Tavrenco\Plovix'
UNINSTALLER_TITLE="Plovix0.1.6卸载程序"
SAMPLE_INSTALLER="$INSTALLER"
PENDING_KEY='HKLM\System\CurrentControlSet\Control\Session Manager'

# install_sample <work folder> [uninstaller to put in place] [earlier
# installer]: nothing installed, then (over what the earlier installer
# installs, if named) the sample installed with /S; a copy of the record it
# wrote goes to <work>/record, of its uninstaller to <work>/uninstall.exe.
# The uninstaller named replaces the installation's own (which the removal
# leaves out under its own name).
install_sample() {
    local work="$1" code
    reset_prefix
    wine reg delete "$PENDING_KEY" /v PendingFileRenameOperations /f >/dev/null 2>&1 || true
    if [ -n "${3:-}" ]; then
        INSTALLER="$3"
        code=$(run_unattended /S)
        [ "$code" = 0 ] || fail "$3 ended with $code"
    fi
    INSTALLER="$SAMPLE_INSTALLER"
    code=$(run_unattended /S)
    [ "$code" = 0 ] || fail "the sample was not installed (exit code $code)"
    [ -f "$TARGET/installation.record" ] || fail "the installer wrote no installation record"
    cp "$TARGET/installation.record" "$work/record"
    cp "$TARGET/uninstall.exe" "$work/uninstall.exe"
    [ -z "${2:-}" ] || cp "$2" "$TARGET/uninstall.exe"
    # What the rest of the journey takes as the whole installation.
    grep -q '^file	[0-9]*	[0-9a-f]*	0\.1\.6\\' "$work/record" || fail "the record lists no file of 0.1.6"
    [ "$(grep -c '^shortcut	' "$work/record")" = 2 ] || fail "the record does not list both shortcuts"
    [ "$(shortcut_count)" = 2 ] || fail "the installation made $(shortcut_count) shortcuts, not 2"
    grep -q '^value	HKCU	S-[0-9-]*	' "$work/record" || fail "the record lists no value of the user's"
    grep -q '^key	HKLM		Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Plovix$' "$work/record" \
        || fail "the record does not list the uninstall entry"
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

# uninstall_unattended [arguments...]: runs `uninstall.exe /S` to its end,
# failing when a window shows on the way; prints its exit code.
uninstall_unattended() {
    local before
    before=$(visible_windows)
    run_uninstaller /S "$@"
    end_unattended "uninstall.exe /S" "$before"
}

registry_value_exists() {  # <key> <name>; an empty name is the key's default value
    if [ -z "$2" ]; then wine reg query "$1" /ve >/dev/null 2>&1; else wine reg query "$1" /v "$2" >/dev/null 2>&1; fi
}

# expect_record_gone <record> [kept relative path...]: every file, folder,
# value, key, shortcut (with its Start menu folders) and per-user file the
# record lists is gone, except
# the kept files and the folders above them; so are the record, the
# uninstaller under its name, the installer's registry records and
# shortcuts also where the record does not name them, and everything in
# the directory but the kept files, their folders and the uninstaller
# renamed aside.
expect_record_gone() {
    local record="$1" kept=("${@:2}") kind a b c d path root state left="" listed=0 entry
    is_kept() {
        local k
        for k in "${kept[@]}"; do
            [ "$1" = "$k" ] || [[ "$k" == "$1"\\* ]] && return 0
        done
        return 1
    }
    while IFS= read -r line; do
        IFS=$'\x1f' read -r kind a b c d <<< "$(printf '%s' "$line" | tr '\t' '\037')"
        listed=$((listed + 1))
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
            shortcut|userfile)
                entry="$b"; [ "$kind" = userfile ] && entry="$d"
                [ -e "$(unix_path_of "$entry")" ] && left="$left; $kind $entry"
                ;;
        esac
    done < <(tail -n +3 "$record")
    [ "$listed" -gt 100 ] || fail "the record lists only $listed entries"
    # A shortcut takes with it the folders it leaves empty, up to the Start menu's own.
    local folders
    folders=$(find "$DRIVE_C" -type d -path '*/Start Menu/Programs/Tavrenco' 2>/dev/null)
    [ -z "$folders" ] || left="$left; the Start menu's folder $folders"
    [ -e "$TARGET/installation.record" ] && left="$left; the record"
    [ -e "$TARGET/uninstall.exe" ] && left="$left; uninstall.exe"
    [ -z "$left" ] || fail "left of the record:${left#;}"
    expect_nothing_recorded
    local want="" k
    if [ "${#kept[@]}" -gt 0 ]; then
        want=$(for k in "${kept[@]}"; do
                   printf '%s\n' "$k" | tr '\\' / | awk -F/ '{ p = "."; for (i = 1; i <= NF; i++) { p = p "/" $i; print p } }'
               done | sort -u | tr '\n' ' ')
    fi
    local there=""
    [ -d "$TARGET" ] && there=$(cd "$TARGET" && find . -mindepth 1 ! -name 'uninstall-*.removed' | sort | tr '\n' ' ')
    [ "$there" = "$want" ] || fail "the directory holds '$there', not '$want'"
}

# pending_operations: PendingFileRenameOperations, one name a line (a
# deletion is a name followed by an empty line).
pending_operations() {
    wine reg query "$PENDING_KEY" /v PendingFileRenameOperations 2>/dev/null | tr -d '\r' \
        | sed -n 's/.*REG_MULTI_SZ[[:space:]]*//p' | sed 's/\\0/\n/g'
}

# expect_restart_removes [what stays]: the uninstaller renamed aside, and
# after it the directory, are asked to go at the next restart, nothing
# else; after one (wineboot -r, which carries them out as Windows' Session
# Manager does) the directory is gone, or holds only what stays (as
# "./a ./a/b ").
expect_restart_removes() {
    local pending aside want
    aside=$(find "$TARGET" -maxdepth 1 -name 'uninstall-*.removed' -printf '%f\n')
    [ "$(printf '%s' "$aside" | grep -c .)" = 1 ] || fail "not one uninstaller renamed aside: '$aside'"
    pending=$(pending_operations | tr '\n' '|')
    want="\\??\\$TARGET_WINDOWS\\$aside||\\??\\$TARGET_WINDOWS||"
    [ "$pending" = "$want" ] || fail "asked at the next restart: '$pending', not '$want'"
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
