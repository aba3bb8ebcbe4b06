# Wine prefixes and a private X server for the scripts that run Windows
# programs. Sourced after common.sh.

WINE_STARTED_XVFB=""

# wine_use_prefix <prefix dir>: points Wine at the prefix, with a scratch
# HOME, so that shell folders (Desktop, Documents) never land in the real home.
wine_use_prefix() {
    export WINEPREFIX="$1"
    export HOME="$WINEPREFIX.home"
    export WINEDEBUG="${WINEDEBUG:--all}"
    export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
    mkdir -p "$HOME/Desktop"
}

# wine_fresh_prefix <prefix dir>: a new prefix with the CJK font mapped and
# a drive D: beside C:.
wine_fresh_prefix() {
    local prefix="$1"
    if [ -d "$prefix" ]; then
        WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    fi
    rm -rf "$prefix" "$prefix.home" "$prefix.drive-d" "$prefix.share"
    mkdir -p "$(dirname "$prefix")"
    wine_use_prefix "$prefix"
    log "making Wine prefix $prefix"
    wineboot --init >/dev/null 2>&1
    wine_map_fonts
    wine_unmanaged_windows
    wine_map_drive_d
    wine_map_share
    wineserver -w
}

wine_ensure_prefix() {
    local prefix="$1"
    if [ -f "$prefix/system.reg" ]; then
        wine_use_prefix "$prefix"
    else
        wine_fresh_prefix "$prefix"
    fi
}

# D: is an empty scratch folder, for tests that install onto a second drive.
wine_map_drive_d() {
    mkdir -p "$WINEPREFIX.drive-d"
    ln -sfn "$WINEPREFIX.drive-d" "$WINEPREFIX/dosdevices/d:"
}

# \\host\share is an empty scratch folder, for tests that install onto a
# network share: Wine serves it from dosdevices/unc/host/share.
wine_map_share() {
    mkdir -p "$WINEPREFIX.share" "$WINEPREFIX/dosdevices/unc/host"
    ln -sfn "$WINEPREFIX.share" "$WINEPREFIX/dosdevices/unc/host/share"
}

# Xvfb runs no window manager: Wine then waits about 2 s for every managed
# window it hides (JUCE's window and its shadows), which would stretch the
# installer's 100 ms exit to seconds. Unmanaged windows hide at once.
wine_unmanaged_windows() {
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
}

wine_map_fonts() {
    local key='HKCU\Software\Wine\Fonts\Replacements' name
    for name in "Microsoft YaHei UI" "Microsoft Yahei"; do
        wine reg add "$key" /v "$name" /t REG_SZ /d "WenQuanYi Micro Hei" /f >/dev/null 2>&1
    done
}

# Starts a private Xvfb unless DISPLAY already names a working server
# (or always, with "private").
start_xvfb() {
    local mode="${1:-}" n
    if [ "$mode" != private ] && [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
        return
    fi
    for n in $(seq 90 130); do
        [ -e "/tmp/.X$n-lock" ] && continue
        Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
        WINE_STARTED_XVFB=$!
        export DISPLAY=":$n"
        local i
        for i in $(seq 1 50); do
            xdpyinfo >/dev/null 2>&1 && return
            sleep 0.1
        done
        kill "$WINE_STARTED_XVFB" 2>/dev/null || true
        WINE_STARTED_XVFB=""
    done
    die "could not start Xvfb"
}

# Ends everything the script started: Wine processes of the prefix, Xvfb.
stop_wine_and_xvfb() {
    if [ -n "${WINEPREFIX:-}" ]; then
        wineserver -k >/dev/null 2>&1 || true
    fi
    if [ -n "$WINE_STARTED_XVFB" ]; then
        kill "$WINE_STARTED_XVFB" 2>/dev/null || true
        wait "$WINE_STARTED_XVFB" 2>/dev/null || true
        WINE_STARTED_XVFB=""
    fi
}

# windows_path <Unix path>: its Windows name through the prefix's Z: drive,
# which Wine maps to the file system's root, worked out without a Wine
# process: winepath once printed an empty name in CI, and the installer was
# then started as "".
windows_path() {
    local path="$1"
    [[ "$path" == /* ]] || path="$PWD/$path"
    printf 'Z:%s\n' "$(printf '%s' "$path" | tr / '\\')"
}

# reg_value <key> <name>: a REG_SZ value of the prefix's registry, or nothing.
reg_value() {
    wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}

# reg_key_state <key>: prints "present" or "absent" for a key of the prefix's
# registry. "absent" only when reg itself says the key is not there; a query
# that fails otherwise prints why on stderr and returns 1, so that it can
# never pass for an absent key.
reg_key_state() {
    local output status=0
    output=$(wine reg query "$1" 2>&1) || status=$?
    if [ "$status" = 0 ]; then
        echo present
    elif [ "$status" = 1 ] && [[ "$output" == *"Unable to find the specified registry key"* ]]; then
        echo absent
    else
        printf 'error: reg query %s failed (exit %s): %s\n' "$1" "$status" "$(printf '%s' "$output" | tr -d '\r')" >&2
        return 1
    fi
}

# wine_staging_parent: the Unix path of the folder where installers before
# this one made their staging folders, which the installer now removes when
# no live run holds them (it makes its own inside the installation
# directory): SystemTemp in the Windows folder where the prefix has one, else
# the Program Files folder (the one Wine shows: it has no SystemTemp), both as
# Wine reports them. Fails, saying so, when neither exists, so that no check
# can look for staging folders in a made-up place.
wine_staging_parent() {
    local windir program_files unix
    windir=$(wine cmd /c echo '%windir%' 2>/dev/null | tr -d '\r')
    if [ -n "$windir" ] && [ "$windir" != '%windir%' ]; then
        unix=$(winepath -u "$windir\\SystemTemp" 2>/dev/null)
        if [ -n "$unix" ] && [ -d "$unix" ]; then
            echo "$(realpath "$unix")"
            return 0
        fi
    fi
    program_files=$(wine cmd /c echo '%ProgramFiles%' 2>/dev/null | tr -d '\r')
    if [ -z "$program_files" ] || [ "$program_files" = '%ProgramFiles%' ]; then
        echo "error: Wine reports neither SystemTemp nor a Program Files folder" >&2
        return 1
    fi
    unix=$(winepath -u "$program_files" 2>/dev/null)
    if [ -z "$unix" ] || [ ! -d "$unix" ]; then
        echo "error: the prefix's Program Files folder $program_files ('$unix') does not exist" >&2
        return 1
    fi
    # Resolved: Wine answers through dosdevices, the callers compare paths
    # found below drive_c.
    echo "$(realpath "$unix")"
}

# staging_folders_in <parent>: the installer's staging folders in <parent>
# (Install-Plovix-<random>), one a line, sorted; the parent holds other folders.
staging_folders_in() {
    find "$1" -mindepth 1 -maxdepth 1 -type d -name 'Install-Plovix-*' 2>/dev/null | sort
}
