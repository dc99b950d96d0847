#!/bin/sh
# README from the Help menu is read-only: typing changes nothing (Save As writes the README as it
# is). Shown again over an untitled document, Ctrl+U brings back an empty, editable text area.
. "$(dirname "$0")/lib.sh"

open_readme() {
    xdotool mousemove --window "$window" 101 10 click 1   # the Help menu's title
    sleep 1
    xdotool key Down Down Return                           # About, README
    sleep 0.5
}

start_editor
click_text_area
open_readme
xdotool type --delay 20 "typed into the README"
xdotool key Delete BackSpace Return

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/readme-copy.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/readme-copy.txt"
cmp "$work/docs/readme-copy.txt" "$source_root/assets/texts/readme-message.txt" ||
    fail "typing changed the README shown in view mode"

xdotool key ctrl+n
wait_active "Quorrel Editor v0.0.1 - Untitled"
open_readme
xdotool key ctrl+u
sleep 0.3
xdotool type --delay 20 "after"
xdotool key ctrl+s
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/after.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/after.txt"
[ "$(cat "$work/docs/after.txt")" = "after" ] || fail "after Undo the text area held: $(cat "$work/docs/after.txt")"

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/after.txt"
expect_exit 0
echo "PASS: README is read-only, Undo brings back an empty editable text area"
