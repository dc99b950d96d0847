#!/bin/sh
# README from the Help menu is read-only: typing changes nothing (Save As writes the README as it
# is). Shown over unsaved text, Ctrl+U brings that text back as it was, editable.
. "$(dirname "$0")/lib.sh"

start_editor
xdotool key Tab
xdotool key alt+h r                        # Help, README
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
xdotool type --delay 20 "draft"
xdotool key alt+h r alt+h l                # README, then License
xdotool key ctrl+u
xdotool type --delay 20 " after"
xdotool key ctrl+s
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/after.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/after.txt"
expect_file "$work/docs/after.txt" 'draft after\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/after.txt"
expect_exit 0
echo "PASS: README is read-only, Undo brings back the text it replaced"
