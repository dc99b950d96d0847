#!/bin/sh
# Random use of the real editor for half a minute, while a clipboard manager asks for the primary
# selection and the clipboard all the time: typing, keys of the text area with Shift and Ctrl,
# clicks, double and triple clicks, drags (also past the edges), middle clicks and the wheel in the
# text area, the context menu, menu commands that open no file dialog (by Alt and access keys, F10
# and arrows, or the mouse), and other programs taking the selections. The editor must keep
# running, answer every request for a selection, end with status 0 on a close request, and make
# no sanitizer report. The seed is 1 unless RANDOM_SEED says otherwise; RANDOM_SECONDS sets the
# time. On a failure the seed and the last steps are printed; the same seed takes the same steps.
. "$(dirname "$0")/lib.sh"

seed=${RANDOM_SEED:-1}
seconds=${RANDOM_SECONDS:-35}
state=$seed
title="Quorrel Editor v0.0.1 - Untitled"

# A linear congruential generator, the same in every shell: sets r to a number below $1.
pick() {
    state=$(((state * 1103515245 + 12345) % 2147483648))
    r=$(((state / 65536) % $1))
}

# Sets chosen to one of the arguments.
choose() {
    pick $#
    shift "$r"
    chosen=$1
}

step() {
    echo "$steps: $*" >>"$work/steps"
}

# Steps that need no window to appear are sent together, in one run of xdotool, at the next step
# that waits for a window, after typing (xdotool types all the words that follow "type") or every
# few steps.
batch=""
send() {
    batch="$batch $*"
}

flush() {
    [ -z "$batch" ] || eval "xdo $batch"
    batch=""
}

# A point in the text area, in window coordinates: below the menu bar, above the status line, left
# of the scroll bar; most often in the first eight rows, where there is text to point at.
point() {
    pick 780
    x=$((2 + r))
    pick 3
    if [ "$r" -eq 0 ]; then
        pick 720
    else
        pick 160
    fi
    y=$((30 + r))
}

# Where a drag ends: most often in the text area, sometimes past its top or bottom edge, where the
# text scrolls while the button is held.
drag_end() {
    point
    pick 4
    case $r in
    0) pick 100 && y=$((-r)) ;;
    1) pick 100 && y=$((760 + r)) ;;
    esac
}

# Only characters of the keyboard map: xdotool types any other by mapping a spare key to it for the
# moment, which has been seen to lose keys that follow. Other scripts and emoji come from other
# programs' selections.
type_text() {
    pick 8
    count=$((r + 1))
    text=""
    while [ "$count" -gt 0 ]; do
        choose a b c d e f g h i j k l m n o p q r s t u v w x y z A M Q Z 0 1 7 9 . , ';' '(' ')' ' ' ' ' ' '
        text="$text$chosen"
        count=$((count - 1))
    done
    step "type '$text'"
    send type --delay 10 "'$text'"
    flush
}

# Keys of the text area that move the caret, select or edit; none of them opens a dialog (Ctrl+O,
# Ctrl+S, Ctrl+A and Ctrl+Q would).
press_key() {
    pick 3
    case $r in
    0) choose Left Right Up Down Home End Prior Next ctrl+Left ctrl+Right ctrl+Home ctrl+End Escape ;;
    1)
        choose shift+Left shift+Right shift+Up shift+Down shift+Home shift+End shift+Prior shift+Next \
            shift+ctrl+Left shift+ctrl+Right shift+ctrl+Home shift+ctrl+End
        selected=1
        ;;
    2)
        choose BackSpace Delete ctrl+BackSpace ctrl+Delete shift+BackSpace ctrl+k Return KP_Enter shift+Return \
            Tab shift+Tab ctrl+x ctrl+c ctrl+v ctrl+Insert shift+Insert shift+Delete ctrl+z ctrl+u ctrl+n
        ;;
    esac
    step "key $chosen"
    send key "$chosen"
}

click() {
    point
    choose "" "" "" shift
    step "${chosen:+$chosen+}click at $x,$y"
    if [ -n "$chosen" ]; then
        send keydown "$chosen" mousemove --window "$window" "$x" "$y" mousedown 1 mouseup 1 keyup "$chosen"
        selected=1
    else
        send mousemove --window "$window" "$x" "$y" mousedown 1 mouseup 1
    fi
}

clicks() {
    point
    step "$1 clicks at $x,$y"
    send mousemove --window "$window" "$x" "$y" click --repeat "$1" --delay 60 1
    selected=1
}

drag() {
    point
    from_x=$x
    from_y=$y
    drag_end
    hold=0
    if [ "$y" -lt 0 ] || [ "$y" -ge 760 ]; then
        pick 300
        hold=$r
    fi
    step "drag from $from_x,$from_y to $x,$y, held there for $hold ms"
    send mousemove --window "$window" "$from_x" "$from_y" mousedown 1 \
        mousemove --window "$window" $(((from_x + x) / 2)) $(((from_y + y) / 2)) \
        mousemove --window "$window" "$x" "$y" sleep "$(printf '0.%03d' "$hold")" mouseup 1
    selected=1
}

middle_click() {
    point
    step "middle click at $x,$y"
    send mousemove --window "$window" "$x" "$y" click 2
}

wheel() {
    point
    choose 4 5
    pick 5
    step "wheel $(if [ "$chosen" = 4 ]; then echo up; else echo down; fi) $((r + 1)) at $x,$y"
    send mousemove --window "$window" "$x" "$y" click --repeat $((r + 1)) --delay 20 "$chosen"
}

# The menu bar's entries in window coordinates, and the row of an entry in its menu.
menu_x() {
    case $1 in
    f) echo 15 ;;
    e) echo 56 ;;
    h) echo 98 ;;
    esac
}

entry_y() {
    echo $((13 + 26 * ($1 - 1)))
}

# A command from the menus: the menu's access key, the entry's access key and its place in the menu.
menu_command() {
    choose "e t 1" "e c 2" "e p 3" "e u 4" "e u 4" "h r 2" "h l 3" "h m 4" "h a 1" "f n 1"
    # shellcheck disable=SC2086 # three words
    set -- $chosen
    choose keys keys f10 mouse mouse
    step "menu $1, entry $2, by $chosen"
    case $chosen in
    keys)
        xdo key "alt+$1"
        wait_popup
        xdo key "$2"
        ;;
    f10)
        xdo key F10
        wait_popup
        case $1 in
        e) xdo key Right && wait_popup "$menu" ;;
        h) xdo key Left && wait_popup "$menu" ;;
        esac
        xdo key "$2"
        ;;
    mouse)
        xdo mousemove --window "$window" "$(menu_x "$1")" 11 click 1
        wait_popup
        xdo mousemove --window "$menu" 40 "$(entry_y "$3")" click 1
        ;;
    esac
    if [ "$2" = a ]; then
        wait_active "About Quorrel Editor"
        xdo key Return
        wait_active "$title"
    fi
    wait_no_popup
}

# The text area's context menu: an entry by its access key, the first or last enabled one, or
# none. Escape then closes the menu if the entry chosen was disabled; otherwise it reaches the text
# area, which ignores it.
context_menu() {
    point
    choose t c p Down+Return Up+Return Escape
    step "context menu at $x,$y, then $chosen"
    xdo mousemove --window "$window" "$x" "$y" click 3
    wait_popup
    # shellcheck disable=SC2046 # one key a word
    xdo key $(printf '%s' "$chosen" | tr + ' ') Escape
    wait_no_popup
}

another_program() {
    choose primary clipboard
    selection=$chosen
    choose "from another program" "x" "two
lines" "ünïcödé 中文 😀" "$(printf 'a paragraph from another program,\nover three lines,\nthe last without a line break')"
    step "another program takes the $selection selection with '$chosen'"
    own_selection "$selection" "$chosen"
}

# The editor runs, its window has the keyboard, no menu or dialog is open.
expect_ready() {
    expect_running
    if open=$(popups); then
        fail "a window stayed open: $(xdotool getwindowname "$(printf '%s\n' "$open" | head -n 1)")"
    fi
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] ||
        fail "the editor's window lost the keyboard to: $(xdotool getactivewindow getwindowname 2>&1)"
}

echo "random use: seed $seed, $seconds s"
start_editor
start_clipboard_manager
xdo key Tab
xdo type --delay 10 "$(printf 'A draft of three lines,\nthe second longer than the first one,\nthird')"
: >"$work/steps"
steps=0
selected=0
deadline=$(($(date +%s) + seconds))
while [ "$(date +%s)" -lt "$deadline" ]; do
    steps=$((steps + 1))
    # What was just selected is often what the next command from the menus is for.
    if [ "$selected" -eq 1 ] && { pick 2 && [ "$r" -eq 0 ]; }; then
        r=99
    else
        pick 100
    fi
    selected=0
    if [ "$r" -lt 15 ]; then
        type_text
    elif [ "$r" -lt 40 ]; then
        press_key
    elif [ "$r" -lt 46 ]; then
        click
    elif [ "$r" -lt 51 ]; then
        clicks 2
    elif [ "$r" -lt 53 ]; then
        clicks 3
    elif [ "$r" -lt 61 ]; then
        drag
    elif [ "$r" -lt 64 ]; then
        middle_click
    elif [ "$r" -lt 66 ]; then
        wheel
    else
        flush
        expect_running
        if [ "$r" -lt 69 ]; then
            another_program
        elif [ "$r" -lt 74 ]; then
            context_menu
        else
            menu_command
        fi
    fi
    if [ $((steps % 8)) -eq 0 ]; then
        flush
        expect_ready
    fi
done
flush
expect_ready
expect_clipboard_answered

wmctrl -c "$title"
expect_exit 0
expect_no_sanitizer_report
echo "PASS: $steps random steps with seed $seed"
