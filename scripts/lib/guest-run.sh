#!/usr/bin/env bash
# The guest side of scripts/test-x86, started by the guest's init with the
# host's tree mounted at the same path: a WoW64 Wine prefix on the guest's
# own disk, a private Xvfb, then the x86 test programs and journeys, one
# after another. Each result goes to build/x86-guest/results as
# "<PASS|FAIL> <name> <seconds>", its output to <name>.log beside it.
# Usage (inside the guest): guest-run.sh [name ...]   (default: all)
source "$(dirname "$0")/common.sh"
source "$ROOT/scripts/lib/wine.sh"
set +e
# The guest's init sets no locale; in that one xdotool's search never matched
# the window title's Chinese characters. The host's scripts run in C.UTF-8.
export LC_ALL=C.UTF-8

OUT="$ROOT/build/x86-guest"
BUILD="$ROOT/build/x86"
RESULTS="$OUT/results"
mkdir -p "$OUT"
: >"$RESULTS"

# Hang guards only: the emulated machine is several times slower than the
# host, and a loaded host slows it further.
PROGRAM_LIMIT=2400
JOURNEY_LIMIT=1800

# The test programs of the units where 32-bit matters: the application
# shell, extraction and streamed decoding, disk output and copy, the
# registry records, the finishing steps and the launch, whole update runs
# of installer.exe, the window where the system makes no display factory,
# the decoder's limits, and the uninstaller's removal and whole runs.
PROGRAMS=(
    app/app_tests
    ui/ui_display_tests
    package/package_tests
    installer/installer_tests
    finishing/finishing_records_tests
    finishing/finishing_controller_tests
    finishing/finishing_process_tests
    finishing/finishing_profile_tests
    finishing/installer_run_tests
    reliability/reliability_fault_tests
    uninstaller/uninstaller_tests
    uninstaller/uninstaller_run_tests
)
JOURNEYS=(update_default interactive_install uninstall_unattended)

selected() {
    [ ${#SELECTION[@]} = 0 ] && return 0
    local s
    for s in "${SELECTION[@]}"; do [ "$s" = "$1" ] && return 0; done
    return 1
}

record() {
    printf '%s %s %s\n' "$1" "$2" "$3" >>"$RESULTS"
    printf 'plovix-guest: %s %s (%s s)\n' "$1" "$2" "$3"
}

# run_case <name> <limit> <command...>: output to <name>.log; the result
# line says whether it ended with 0 in time.
run_case() {
    local name="$1" limit="$2" started status
    shift 2
    printf 'plovix-guest: running %s\n' "$name"
    started=$(date +%s)
    timeout --kill-after=30 "$limit" "$@" >"$OUT/$name.log" 2>&1
    status=$?
    if [ "$status" = 0 ]; then
        record PASS "$name" $(( $(date +%s) - started ))
    else
        [ "$status" = 124 ] && echo "ended by the hang guard after $limit s" >>"$OUT/$name.log"
        record FAIL "$name" $(( $(date +%s) - started ))
        tail -n 25 "$OUT/$name.log" | sed 's/^/    /'
    fi
}

SELECTION=()
for arg in "$@"; do
    [ -n "$arg" ] && [ "$arg" != all ] && IFS=, read -r -a SELECTION <<<"$arg"
done

started=$(date +%s)
# What runs, once a minute on the console: a slow step and a hung one look
# alike from outside.
(
    while sleep 60; do
        printf 'plovix-guest: at %s s, load %s; busiest so far:\n%s\n' "$(( $(date +%s) - started ))" \
            "$(cut -d' ' -f1 /proc/loadavg)" \
            "$(ps -eo time=,args= --sort=-time | head -n 3 | cut -c1-110 | sed 's/^/    /')"
    done
) &
watcher=$!
start_xvfb private
# Making a WoW64 prefix is the slowest step in the emulated machine (about
# a quarter of an hour): the first run keeps the prefix it made as a tar
# (named on the kernel's command line), from which the host makes a disk;
# later runs mount that disk over /root. Nothing a run writes there stays:
# qemu runs with -snapshot.
prefix_cache=$(tr ' ' '\n' </proc/cmdline | sed -n 's/^plovix\.prefix=//p')
if [ -b /dev/vdb ] && mount /dev/vdb /root && [ -f /root/prefix/system.reg ]; then
    log "using the Wine prefix made by an earlier run (its own disk)"
    wine_use_prefix /root/prefix
else
    wine_fresh_prefix /root/prefix
    if [ -n "$prefix_cache" ] && [ ! -f "$prefix_cache" ]; then
        log "keeping the prefix in $prefix_cache"
        # The shared folder caches writes: all of the tar reaches the host
        # before its final name does.
        tar -C / -cf "$prefix_cache.part" root/prefix root/prefix.home root/prefix.drive-d root/prefix.share \
            && sync && mv "$prefix_cache.part" "$prefix_cache" && sync
    fi
fi
# A WoW64 prefix, whose 32-bit side runs: its own cmd.exe ends with the
# code it was given.
wine 'C:\windows\syswow64\cmd.exe' /c exit 7 >/dev/null 2>&1
if [ $? = 7 ] && [ -d "$WINEPREFIX/drive_c/windows/syswow64" ]; then
    record PASS wine_prefix $(( $(date +%s) - started ))
else
    record FAIL wine_prefix $(( $(date +%s) - started ))
fi
printf 'plovix-guest: wine %s, prefix %s\n' "$(wine --version 2>/dev/null)" "$WINEPREFIX"

# The journeys first: they are what the x86 installer is shipped for.
for journey in "${JOURNEYS[@]}"; do
    selected "$journey" || continue
    run_case "$journey" "$JOURNEY_LIMIT" \
        bash "$ROOT/tests/x86/journeys.sh" "$journey" "$BUILD/app/installer.exe"
done

for program in "${PROGRAMS[@]}"; do
    name=$(basename "$program")
    selected "$name" || continue
    exe="$BUILD/tests/$program.exe"
    if [ ! -f "$exe" ]; then
        echo "no $exe" >"$OUT/$name.log"
        record FAIL "$name" 0
        continue
    fi
    # As ctest runs them: from their build folder.
    run_case "$name" "$PROGRAM_LIMIT" bash -c 'cd "$(dirname "$1")" && wine "$1"' _ "$exe"
    wineserver -k >/dev/null 2>&1; wineserver -w >/dev/null 2>&1
done

stop_wine_and_xvfb
kill "$watcher" 2>/dev/null
grep -q '^FAIL' "$RESULTS" && exit 1
exit 0
