#!/bin/sh
# Through the real Qt file dialogs: type, Ctrl+S on an untitled text asks for a name, a name without
# an extension gets ".txt", the file holds the text and one LF; Ctrl+O opens it back; Ctrl+Q, Yes.
. "$(dirname "$0")/lib.sh"

start_editor
click_text_area
xdotool type --delay 20 "hello world"

xdotool key ctrl+s
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/notes"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/notes.txt"
[ "$(od -An -c "$work/docs/notes.txt" | tr -s ' ')" = " h e l l o w o r l d \n" ] ||
    fail "notes.txt holds: $(od -c "$work/docs/notes.txt")"

xdotool key ctrl+n
wait_active "Quorrel Editor v0.0.1 - Untitled"
xdotool key ctrl+o
wait_active "Select file"
xdotool type --delay 20 "$work/docs/notes.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/notes.txt"

# Saved again unchanged, the file keeps exactly one final LF.
xdotool key ctrl+s
sleep 0.5
[ "$(wc -c <"$work/docs/notes.txt")" -eq 12 ] || fail "notes.txt changed on an unchanged save"

xdotool key ctrl+q
wait_active "Exit Warning"
xdotool key y
expect_exit 0
echo "PASS: save, open and exit through the real dialogs"
