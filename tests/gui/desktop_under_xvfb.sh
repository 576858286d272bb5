#!/usr/bin/env bash
# The desktop program on a real X server (Xvfb, Qt's xcb platform), driven by
# the keyboard as a user would: "..." opens the picker over the window, the
# SQLite data source is picked, "Start" runs the test, the verdict is
# answered with Enter and the program ends with exit code 0. A second run on
# a missing data source shows the error prompt: Esc leaves it open, its
# access key "u" stops the test, the halt ends the program with exit code 5.
# Screenshots go to ARTIFACTS. Honours QT_SCALE_FACTOR.
# Usage: desktop_under_xvfb.sh PROGRAM ARTIFACTS
set -euo pipefail

program=$1
artifacts=$2
mkdir -p "$artifacts"
for tool in Xvfb xdotool xwd xwdtopnm pnmtopng pnmpaste; do
    command -v "$tool" >/dev/null || {
        echo "skipped: $tool is not installed"
        exit 77
    }
done

display=""
xvfb_pid=""
program_pid=""
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
# A display number whose server answers. Under load a server can take seconds
# to come up; one that exits at once found its number taken (a socket the
# file check cannot see), and the next number is tried.
for n in $(seq 90 120); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x900x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 300); do
        if DISPLAY=":$n" xdotool getmouselocation >/dev/null 2>&1; then
            display=":$n"
            break
        fi
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -n "$display" ] && break
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$display" ] || {
    echo "no X server came up on displays :90 to :120"
    exit 1
}
export DISPLAY=$display QT_QPA_PLATFORM=xcb
# Under the sanitizers: the X client libraries (xcb, fontconfig, XKB) keep
# their caches to the end of the process; leaks are checked by the other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

suffix=""
[ -n "${QT_SCALE_FACTOR:-}" ] && suffix="_scale${QT_SCALE_FACTOR}"
# shot NAME [WINDOW...]: the screen, with the windows named pasted over it
# at their places (a capture of the root leaves Qt's dialogs out here).
shot() {
    local name=$1 id
    shift
    xwd -root -silent | xwdtopnm 2>/dev/null >"$artifacts/screen.pnm"
    for id in "$@"; do
        eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(X|Y)=')"
        xwd -id "$id" -silent | xwdtopnm 2>/dev/null >"$artifacts/window.pnm"
        pnmpaste "$artifacts/window.pnm" "$X" "$Y" "$artifacts/screen.pnm" >"$artifacts/pasted.pnm"
        mv "$artifacts/pasted.pnm" "$artifacts/screen.pnm"
    done
    pnmtopng "$artifacts/screen.pnm" >"$artifacts/$name$suffix.png"
    rm -f "$artifacts/screen.pnm" "$artifacts/window.pnm"
}

# Waits (at most 30 s) for a visible window whose title starts so; prints its id.
window() {
    local id
    for _ in $(seq 300); do
        id=$(xdotool search --onlyvisible --name "^$1" 2>/dev/null | tail -1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    echo "no window \"$1\"" >&2
    return 1
}

# Clicks a point given in the dialog units of a window WIDTH x HEIGHT units
# large: the description's own coordinates, whatever the scale and font.
click_du() {
    local id=$1 width=$2 height=$3 x=$4 y=$5 w h
    eval "$(xdotool getwindowgeometry --shell "$id" | grep -E '^(WIDTH|HEIGHT)=')"
    w=$WIDTH h=$HEIGHT
    sleep 0.3
    xdotool mousemove --window "$id" $((x * w / width)) $((y * h / height)) click 1
    sleep 0.3
}

# Without a window manager the first key after a window takes the focus may
# be lost: keys are sent only where pressing them again is harmless, three
# times, after a click on the window's corner.
keys3() {
    local id=$1
    shift
    xdotool mousemove --window "$id" 3 3 click 1
    for _ in 1 2 3; do
        sleep 0.3
        xdotool key "$@" 2>/dev/null || true
    done
}

start_program() {
    timeout 150 "$program" &
    program_pid=$!
}

finish_program() {
    local code=0
    wait "$program_pid" || code=$?
    program_pid=""
    echo "$code"
}

# 1. Pick the SQLite data source, run the test, read the verdict.
start_program
main=$(window "Test kompatibilty SQL")
shot main_window
click_du "$main" 264 193 223 114 # "..."
picker=$(window "Vyberte datab")
# The list is sorted; its last row is dbprobe-sqlite, as scripts/servers.sh names them.
click_du "$picker" 165 174 80 28 # the list
keys3 "$picker" End
shot picker "$picker"
click_du "$picker" 165 174 47 141 # "OK"
shot main_window_picked
click_du "$main" 264 193 231 176 # "Start"
verdict=$(window "Hotovo")
shot verdict "$verdict"
while kill -0 "$program_pid" 2>/dev/null && xdotool search --onlyvisible --name '^Hotovo' >/dev/null; do
    keys3 "$verdict" Return
done
code=$(finish_program)
[ "$code" -eq 0 ] || {
    echo "the program ended with $code after the verdict, not 0"
    exit 1
}

# 2. A missing data source: the error prompt answers only to its buttons.
start_program
main=$(window "Test kompatibilty SQL")
click_du "$main" 264 193 160 114 # the name field
xdotool type --delay 80 "zadny-takovy"
click_du "$main" 264 193 231 176 # "Start"
prompt=$(window "Chyba")
shot error_prompt "$prompt"
keys3 "$prompt" Escape
xdotool search --onlyvisible --name '^Chyba$' >/dev/null || {
    echo "Esc closed the error prompt"
    exit 1
}
# Its access key "u": "&Ukončit" stops the test.
for _ in 1 2 3 4 5; do
    xdotool search --onlyvisible --name '^Halt$' >/dev/null && break
    keys3 "$prompt" u
done
halt=$(window "Halt")
shot halt "$halt"
while kill -0 "$program_pid" 2>/dev/null; do keys3 "$halt" Return; done
code=$(finish_program)
[ "$code" -eq 5 ] || {
    echo "the program ended with $code after the halt, not 5"
    exit 1
}
echo "passed; screenshots in $artifacts"
