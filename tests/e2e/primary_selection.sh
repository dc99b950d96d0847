#!/bin/sh
# The X11 primary selection: text selected with the keyboard or by a double click is what a middle
# click pastes, at the point clicked; so is another program's, here while a clipboard manager asks
# for the selections all the time.
. "$(dirname "$0")/lib.sh"

middle_click_below_the_text() {
    xdotool mousemove --window "$window" 400 600 click 2
}

start_editor
start_clipboard_manager
xdotool key Tab
xdotool type --delay 20 "alpha beta"
xdotool key shift+Home End Return          # selects the line, then leaves the selection
middle_click_below_the_text
xdotool mousemove --window "$window" 12 36 click --repeat 2 --delay 80 1   # a double click on "alpha"
middle_click_below_the_text
xdotool key shift+Home                     # the pasted line, once the paste is done
wait_primary 'alpha betaalpha'
own_selection primary "gämma "
xdotool mousemove --window "$window" 62 36 click 2   # between "alpha " and "beta"

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/pasted.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/pasted.txt"
expect_file "$work/docs/pasted.txt" 'alpha gämma beta\nalpha betaalpha\n'
expect_clipboard_answered

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/pasted.txt"
expect_exit 0
expect_no_sanitizer_report
echo "PASS: the primary selection is pasted by a middle click"
