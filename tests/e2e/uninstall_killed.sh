# An uninstall ended hard: the sample is installed and `uninstall.exe /S`,
# the uninstaller's pausing build in its place, is killed from outside
# (TerminateProcess, through taskkill /F) at moments spread over its work: after
# files and folders set to go, after registry values and keys deleted, and
# around its own end (the deletions asked for at the next restart, its
# rename aside). The moments are those the pausing build lists in a run of
# its own; at each it stops for good and the journey kills it. Then:
#  - while the record is there, so is uninstall.exe, and so is the uninstall
#    entry, through which Apps & Features offers the removal again (but
#    for the moment between the entry's deletion and the record's);
#  - the real `uninstall.exe /S` run again ends with 0 and leaves nothing
#    of the record; killed once the record was gone, nothing of it is left
#    already, and a rerun ends with 1605 (nothing recorded here);
#  - after the next restart nothing is left of the directory, whatever the
#    moment was.
# Usage: uninstall_killed.sh <installer.exe> <pausing uninstall.exe>
source "$(dirname "$0")/journey.sh"
source "$(dirname "$0")/uninstall_journey.sh"
PAUSING="${2:?usage: $0 <installer.exe> <pausing uninstall.exe>}"

work=$(mktemp -d)
trap 'finish_journey; rm -rf "$work"' EXIT
entry_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Plovix'

failures=0
cases=0
case_fail() {
    printf '  FAIL %s: %s\n' "$case_name" "$*" >&2
    failures=$((failures + 1))
}

# The moments of a run that is not stopped, chosen: a spread of 8 deletions
# of files and folders, the first, middle and last registry deletion, every
# placing step.
list_moments() {
    local moments="$work/moments.txt" code deletes unrecords places i
    install_sample "$work" "$PAUSING"
    rm -f "$moments"
    export PLOVIX_MOMENTS
    PLOVIX_MOMENTS=$(windows_path "$moments")
    code=$(uninstall_unattended)
    unset PLOVIX_MOMENTS
    [ "$code" = 0 ] || fail "the pausing build did not uninstall when not stopped (exit code $code)"
    expect_record_gone "$work/record"
    deletes=$(grep -c '^delete ' "$moments" || true)
    unrecords=$(grep -c '^unrecord ' "$moments" || true)
    places=$(grep -c '^place ' "$moments" || true)
    [ "$deletes" -gt 8 ] && [ "$unrecords" -gt 2 ] && [ "$places" -gt 0 ] \
        || fail "the pausing build listed $deletes deletions, $unrecords registry deletions, $places placings"
    for i in $(seq 0 7); do echo "delete:$(( 1 + i * (deletes - 1) / 7 ))"; done
    echo "unrecord:1"
    echo "unrecord:$(( (unrecords + 1) / 2 ))"
    echo "unrecord:$unrecords"
    seq 1 "$places" | sed 's/^/place:/'
}

kill_at() {
    local moment="$1" paused="$work/paused" pid code failed_before="$failures"
    case_name="killed at $moment"
    cases=$((cases + 1))
    install_sample "$work" "$PAUSING"
    rm -f "$paused"
    export PLOVIX_PAUSE_AT="$moment" PLOVIX_PAUSED
    PLOVIX_PAUSED=$(windows_path "$paused")
    run_uninstaller /S
    unset PLOVIX_PAUSE_AT PLOVIX_PAUSED
    # The marker's line is whole once it ends in a line break.
    reached() { [ -s "$paused" ] && [ -z "$(tail -c 1 "$paused")" ]; }
    for _ in $(seq 1 $(( HANG_BOUND * 10 ))); do
        reached || ! kill -0 "$INSTALLER_PID" 2>/dev/null && break
        sleep 0.1
    done
    if ! reached; then
        case_fail "never reached the moment (exit code $(installer_exit_code))"
        return
    fi
    # Ended as the system ends a process, through its id, which no other
    # prefix's process can have.
    pid=$(cut -d' ' -f1 "$paused")
    wine taskkill /F /PID "$pid" >/dev/null 2>&1 || { case_fail "process $pid could not be ended"; return; }
    wait_for_exit "$INSTALLER_PID" "$HANG_BOUND" || { case_fail "the ended uninstaller did not end"; return; }
    installer_exit_code >/dev/null

    local recorded=no what
    what=$(cut -d' ' -f4- "$paused" | tr -d '\r\n')
    [ -f "$TARGET/installation.record" ] && recorded=yes
    # Killed right after the entry went, the record is the one thing before it.
    if [ "$recorded" = yes ] && [[ "$what" != 'tree '*'\Uninstall\Plovix' ]]; then
        registry_value_exists "$entry_key" DisplayName || case_fail "the record is there but the uninstall entry is gone"
    fi
    if [ -f "$TARGET/uninstall.exe" ]; then
        cp "$work/uninstall.exe" "$TARGET/uninstall.exe"
        code=$(uninstall_unattended)
        if [ "$recorded" = yes ]; then
            [ "$code" = 0 ] || case_fail "the run after it ended with $code"
        else
            [ "$code" = 1605 ] || case_fail "with the record gone, the run after it ended with $code, not 1605"
        fi
    elif [ "$recorded" = yes ]; then
        case_fail "the record is there but uninstall.exe is gone"
    fi
    ( expect_record_gone "$work/record" ) || case_fail "something of the record is left"
    wine wineboot -r >/dev/null 2>&1
    wineserver -w
    [ ! -e "$TARGET" ] || case_fail "after the restart the directory holds: $(ls -A "$TARGET" | tr '\n' ' ')"
    [ "$failures" != "$failed_before" ] || printf '  %s (%s): record %s, then all gone\n' "$case_name" "$what" "$recorded" >&2
}

moments=$(list_moments) || fail "the moments could not be listed"
step "the moments: $(echo $moments)"
for moment in $moments; do
    kill_at "$moment"
done

printf '%s cases, %s failures\n' "$cases" "$failures"
[ "$failures" = 0 ] || exit 1
echo PASS
