#!/bin/sh
# The keyboard alone: nothing has the focus at start, even with the window active, until Tab gives
# it to the text area, where Tab types a tab. Alt with a menu's access key and F10 open the menus,
# an entry's access key runs it, and a command from a menu that fills the text area leaves the
# keyboard there.
. "$(dirname "$0")/lib.sh"

start_editor
xdotool type --delay 20 "lost"
xdotool key Tab
xdotool type --delay 20 "kept"
xdotool key Tab
xdotool type --delay 20 "too"

xdotool key alt+f s                        # File, Save: untitled, so it asks for a name
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/typed.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/typed.txt"
expect_file "$work/docs/typed.txt" 'kept\ttoo\n'

xdotool key F10 n                          # File, New
wait_active "Quorrel Editor v0.0.1 - Untitled"
xdotool type --delay 20 "after new"
xdotool key alt+h m                        # Help, Manual
xdotool key ctrl+u                         # the keyboard is in the text area: Undo brings the text back
xdotool type --delay 20 " more"
xdotool key ctrl+s
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/new.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/new.txt"
expect_file "$work/docs/new.txt" 'after new more\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/new.txt"
expect_exit 0
echo "PASS: Tab, access keys and F10 reach the text area and the menus"
