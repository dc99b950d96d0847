#!/bin/sh
# Exit's question is asked every time; Enter and Escape answer No, and only Yes ends the editor.
. "$(dirname "$0")/lib.sh"

start_editor
xdotool key Tab
xdotool type --delay 20 "unsaved text"

for key in Return Escape; do
    xdotool key ctrl+q
    wait_active "Exit Warning"
    xdotool key "$key"
    wait_active "Quorrel Editor v0.0.1 - Untitled"
    expect_running
done

xdotool key alt+f x                        # File, Exit
wait_active "Exit Warning"
xdotool key y
expect_exit 0
echo "PASS: Enter and Escape keep the editor running, Yes ends it"
