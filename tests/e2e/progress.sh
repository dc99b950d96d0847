#!/bin/sh
# A long Open in a real X server: after half a second the progress dialog comes up over the window,
# Escape stops the open, and the text typed before it is still there to be saved. The file is a
# sparse one of 4 GiB and one byte, which costs no disk; reading it takes seconds.
. "$(dirname "$0")/lib.sh"

truncate -s 4294967297 "$work/huge.bin"

start_editor
xdotool key Tab
xdotool type --delay 20 "kept text"

xdotool key ctrl+o
wait_active "Select file"
xdotool type --delay 20 "$work/huge.bin"
xdotool key Return
wait_active "Opening"
xdotool key Escape
wait_active "Quorrel Editor v0.0.1 - Untitled"

xdotool key ctrl+s
wait_active "Save file As"
xdotool type --delay 20 "$work/kept.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/kept.txt"
expect_file "$work/kept.txt" 'kept text\n'
