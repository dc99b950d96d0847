#!/bin/sh
# Closing the window through the window manager ends the editor at once, status 0, no question.
. "$(dirname "$0")/lib.sh"

start_editor
xdotool key Tab
xdotool type --delay 20 "unsaved text"
wmctrl -c "Quorrel Editor v0.0.1 - Untitled"
expect_exit 0
grep -q "Exit Warning" "$work/output" && fail "a question was asked"
echo "PASS: closing the window ends the editor with status 0"
