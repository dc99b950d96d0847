#!/bin/sh
# The X11 primary selection: text selected with the keyboard or by a double click is what a middle
# click pastes, at the point clicked.
. "$(dirname "$0")/lib.sh"

middle_click_below_the_text() {
    xdotool mousemove --window "$window" 400 600 click 2
}

start_editor
xdotool key Tab
xdotool type --delay 20 "alpha beta"
xdotool key shift+Home End Return          # selects the line, then leaves the selection
middle_click_below_the_text
xdotool mousemove --window "$window" 12 36 click --repeat 2 --delay 80 1   # a double click on "alpha"
middle_click_below_the_text

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/pasted.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/pasted.txt"
expect_file "$work/docs/pasted.txt" 'alpha beta\nalpha betaalpha\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/pasted.txt"
expect_exit 0
echo "PASS: the primary selection is pasted by a middle click"
