# The switches deployment tools and package managers pass by habit: each
# silent switch alone, each switch that asks for nothing beside /S, the
# other installer kind's /D= (last, unquoted, with spaces), update anywhere,
# and the package managers' own sets. Each run ends with 0 and shows no
# window; the package is installed with its registry records and its
# installation record, both shortcuts unless /NOICONS (the record then says
# so), and the product is not started.
# Usage: deployment_switches.sh <installer.exe> <expected files>
source "$(dirname "$0")/journey.sh"
EXPECTED="${2:?usage: $0 <installer.exe> <expected files>}"

default_dir="$DRIVE_C/Program Files/Tavrenco/Plovix"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'

reg_dword() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_DWORD[[:space:]]*//p'
}

# expect_installed_by <unix dir> <InstallPath> <shortcuts>: what a finished
# unattended run leaves, with that many shortcuts.
expect_installed_by() {
    local dir="$1" path="$2" shortcuts="$3" name
    expect_installed_tree "$EXPECTED" "$dir"
    [ "$(reg_value 'HKLM\Software\Tavrenco\Plovix' InstallPath)" = "$path" ] || fail "InstallPath is not $path"
    [ "$(reg_value "$uninstall_key" DisplayVersion)" = 0.1.6 ] || fail "no uninstall entry of 0.1.6"
    [ "$(reg_value "$uninstall_key" UninstallString)" = "\"$path\\uninstall.exe\"" ] || fail "UninstallString changed"
    [ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$path\\uninstall.exe\" /S" ] \
        || fail "no QuietUninstallString naming $path\\uninstall.exe /S"
    for name in NoModify NoRepair; do
        [ "$(reg_dword "$uninstall_key" "$name")" = 0x1 ] || fail "$name is not the DWORD 1"
    done
    [ "$(shortcut_count)" = "$shortcuts" ] || fail "$(shortcut_count) shortcuts instead of $shortcuts"
    [ "$(grep -c '^shortcut' <<< "$RECORD_LINES")" = "$shortcuts" ] \
        || fail "the record does not list $shortcuts shortcuts: $RECORD_LINES"
    if [ "$shortcuts" = 0 ]; then
        grep -qx noshortcuts <<< "$RECORD_LINES" || fail "the record does not say no shortcuts were asked for"
    fi
    grep -qF "value"$'\t'"HKLM"$'\t\t''Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'$'\t'"QuietUninstallString" \
        <<< "$RECORD_LINES" || fail "the record does not list the uninstall entry's values"
    [ ! -e "$dir/pvlauncher-ran.txt" ] || fail "the product was started"
    expect_no_staging_folder
}

# Each line: what, shortcuts, the arguments (split at spaces).
while IFS='|' read -r what shortcuts arguments; do
    step "$what: $arguments"
    reset_prefix
    # shellcheck disable=SC2086
    expect_code 0 $arguments
    expect_installed_by "$default_dir" 'C:\Program Files\Tavrenco\Plovix' "$shortcuts"
done <<'CASES'
the system installer's quiet|2|/quiet
the system installer's no user interface|2|/qn
silent, doubly dashed|2|--silent
silent, dashed|2|-s
no restart|2|/S /NORESTART
no message boxes|2|/S /SUPPRESSMSGBOXES
no startup prompt|2|/S /SP-
no cancelling|2|/S /NOCANCEL
not started|2|/S /NORUN
no shortcuts|0|/S /NOICONS
update, not first|2|/S update
the common installer kinds' set|2|/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP-
the other kind's set with no restart|2|/S /NORESTART
the other kind's set without shortcuts|0|/S /NOICONS
the other kind's set not started|2|/S /NORUN
the other kind's set updating|2|/S update
CASES

step "the other installer kind's directory: last, unquoted, with spaces"
reset_prefix
rm -rf "$DRIVE_C/Plovix D Switch"
# Each word its own argument, so that the command line carries them unquoted.
expect_code 0 /S /NORESTART '/D=C:\Plovix' D 'Switch\Apps'
expect_installed_by "$DRIVE_C/Plovix D Switch/Apps/Tavrenco/Plovix" 'C:\Plovix D Switch\Apps\Tavrenco\Plovix' 2
[ ! -e "$default_dir" ] || fail "files went to the default directory too"

step "an unknown switch among them stays refused"
reset_prefix
expect_code 1639 /VERYSILENT /SUPPRESSMSGBOXES /NORESTART /SP- /REBOOTOK
[ ! -e "$default_dir" ] || fail "a refused run made the directory"
expect_nothing_recorded
echo "PASS"
