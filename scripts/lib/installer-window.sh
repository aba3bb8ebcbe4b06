# Watching and driving the installer's window from outside, through X:
# the page's layout is fixed, so a view is told by the colours of the button
# places. Sourced after common.sh; needs DISPLAY.

INSTALLER_TITLE="Plovix0.1.6安装程序"
# The page starts at (1, 53) of the window; points are window coordinates.
BUTTON_RIGHT_POINT="331 309"   # inside install / launch (page 322, 248, 76 x 36)
BUTTON_LEFT_POINT="239 309"    # inside exit (page 230, 248, 76 x 36)
CLOSE_BUTTON_POINT="393 27"    # the title bar's own close button
DIRECTORY_BOX_POINT="150 201"  # the path box (page 30, 134, 368 x 28)

# installer_window: the id of the visible installer window, or nothing.
installer_window() {
    xdotool search --onlyvisible --name "^${INSTALLER_TITLE}\$" 2>/dev/null | head -n1 || true
}

# wait_for_window <seconds> [pid]: prints the window id once it is shown;
# gives up early when the process ends.
wait_for_window() {
    local limit=$(( $1 * 10 )) pid="${2:-}" window i
    for i in $(seq 1 "$limit"); do
        window=$(installer_window)
        if [ -n "$window" ]; then
            echo "$window"
            return 0
        fi
        if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
            return 1
        fi
        sleep 0.1
    done
    return 1
}

window_origin() {
    local X Y WIDTH HEIGHT SCREEN WINDOW
    eval "$(xdotool getwindowgeometry --shell "$1")"
    echo "$X $Y"
}

# pixel_at <window> <x> <y>: "r,g,b" of one point of the window.
pixel_at() {
    local origin
    read -r -a origin <<< "$(window_origin "$1")"
    import -silent -window root -crop "1x1+$(( origin[0] + $2 ))+$(( origin[1] + $3 ))" \
        -depth 8 txt:- 2>/dev/null | sed -n 's/.*srgba\?(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p' | head -n1
}

# is_blue / is_grey <r,g,b>: a button colour, plain or in its brighter
# hover shade (JUCE may keep a button hovered after the view changed under
# a still mouse).
is_blue() {
    local r g b
    IFS=, read -r r g b <<< "$1"
    [ -n "$b" ] && [ "$b" -ge 200 ] && [ "$r" -le 160 ]
}
# is_hover_blue <r,g,b>: the blue buttons' brighter shade under the mouse,
# not their plain blue.
is_hover_blue() {
    local r g b
    IFS=, read -r r g b <<< "$1"
    is_blue "$1" && [ "$r" -ge 60 ]
}
is_grey() {
    local r g b
    IFS=, read -r r g b <<< "$1"
    [ -n "$b" ] && [ "$r" -ge 55 ] && [ "$r" -le 140 ] && [ $(( b - r )) -le 20 ]
}

# page_shown <window>: the page's background is on screen where the window
# is; not so before the first paint or once the window is hidden.
page_shown() {
    [ "$(pixel_at "$1" 200 100)" = "44,49,59" ]
}

# current_view <window>: directory, installing, finished or error, from the
# two button places; none while the page is not on screen.
current_view() {
    local right left
    if ! page_shown "$1"; then
        echo none
        return
    fi
    # shellcheck disable=SC2086
    right=$(pixel_at "$1" $BUTTON_RIGHT_POINT)
    # shellcheck disable=SC2086
    left=$(pixel_at "$1" $BUTTON_LEFT_POINT)
    if is_blue "$right" && is_grey "$left"; then
        echo directory
    elif is_blue "$right"; then
        echo finished
    elif is_grey "$left"; then
        echo error
    else
        echo installing
    fi
}

# wait_for_view <window> <seconds> <view>...: prints the first of the views
# seen; fails when none shows in time.
wait_for_view() {
    local window="$1" limit=$(( $2 * 5 )) view wanted i
    shift 2
    for i in $(seq 1 "$limit"); do
        view=$(current_view "$window" 2>/dev/null || true)
        for wanted in "$@"; do
            if [ "$view" = "$wanted" ]; then
                echo "$view"
                return 0
            fi
        done
        sleep 0.2
    done
    return 1
}

# click_at <window> <x> <y>: clicks a point of the window, then moves the
# mouse off it so that no button stays drawn in its hover colour.
click_at() {
    local origin
    read -r -a origin <<< "$(window_origin "$1")"
    xdotool mousemove "$(( origin[0] + $2 ))" "$(( origin[1] + $3 ))" click 1
    sleep 0.2
    xdotool mousemove 1 1
}

# A bound in seconds that only a hang reaches: for waits on something that
# must happen (a process ends, a file appears), however busy the machine.
HANG_BOUND=120

# wait_for_exit <pid> <seconds>: true once the process has ended.
wait_for_exit() {
    local limit=$(( $2 * 10 )) i
    for i in $(seq 1 "$limit"); do
        kill -0 "$1" 2>/dev/null || return 0
        sleep 0.1
    done
    return 1
}

# wait_for_file <path> <seconds>: true once the file is there.
wait_for_file() {
    local limit=$(( $2 * 10 )) i
    for i in $(seq 1 "$limit"); do
        [ -e "$1" ] && return 0
        sleep 0.1
    done
    [ -e "$1" ]
}

# message_extent <window>: how far the message line's text reaches from the
# line's left edge, in pixels (0 when empty). The page's messages differ in
# length, so this tells which one shows.
message_extent() {
    text_extent "$1" 220
}

# installed_extent <window>: the same of the line below it that says which
# version is installed (0 when none is).
installed_extent() {
    text_extent "$1" 248
}

# text_extent <window> <y>: how far the text of the page's line at window
# row <y> reaches (0 when empty).
text_extent() {
    local origin box
    read -r -a origin <<< "$(window_origin "$1")"
    box=$(import -silent -window root -crop "300x14+$(( origin[0] + 31 ))+$(( origin[1] + $2 ))" png:- 2>/dev/null \
        | convert png:- +repage -bordercolor '#2C313B' -border 1 -format '%@' info: 2>/dev/null)
    # "<width>x<height>+<x>+<y>" of the text, within the added border.
    if [[ "$box" =~ ^([1-9][0-9]*)x[0-9]+\+([0-9]+)\+ ]] && [ "${BASH_REMATCH[1]}" -lt 300 ]; then
        echo $(( BASH_REMATCH[1] + BASH_REMATCH[2] - 1 ))
    else
        echo 0
    fi
}

# progress_extent <window>: how many pixels of the progress bar's line
# (page 30, 144, 366 wide) are filled in blue.
progress_extent() {
    local origin
    read -r -a origin <<< "$(window_origin "$1")"
    import -silent -window root -crop "366x1+$(( origin[0] + 31 ))+$(( origin[1] + 197 ))" -depth 8 txt:- 2>/dev/null \
        | sed -n 's/.*srgba\?(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1 \3/p' \
        | awk '$2 >= 200 && $1 <= 160 { n++ } END { print n + 0 }'
}

# is_message <extent> <message>: whether a message line's extent is that of
# package_damaged, copy_failed, directory_invalid or downgrade_question, as
# measured with the test prefix's fonts, give or take anti-aliasing.
declare -A MESSAGE_EXTENTS=([package_damaged]=159 [directory_invalid]=173 [copy_failed]=183 [downgrade_question]=230)
is_message() {
    local wanted="${MESSAGE_EXTENTS[$2]:?unknown message $2}"
    [ "$1" -ge $(( wanted - 3 )) ] && [ "$1" -le $(( wanted + 3 )) ]
}

# wait_for_message <window> <seconds> <message>: true once the message line
# shows that message (see is_message).
wait_for_message() {
    local window="$1" limit=$(( $2 * 5 )) i
    for i in $(seq 1 "$limit"); do
        is_message "$(message_extent "$window" 2>/dev/null || echo 0)" "$3" && return 0
        sleep 0.2
    done
    return 1
}
