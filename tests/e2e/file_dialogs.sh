#!/bin/sh
# Through the real Qt file dialogs: type, Ctrl+S on an untitled text asks for a name, a name without
# an extension gets ".txt", the file holds the text and one LF; Ctrl+O opens it back; Ctrl+Q, Yes.
. "$(dirname "$0")/lib.sh"

start_editor
click_text_area
xdotool type --delay 20 "hello world"

xdotool key ctrl+s
wait_window "Save file As" >/dev/null
xdotool type --delay 20 "$work/docs/notes"
xdotool key Return
wait_window "Quorrel Editor v0.0.1 - $work/docs/notes.txt" >/dev/null
[ "$(od -An -c "$work/docs/notes.txt" | tr -s ' ')" = " h e l l o w o r l d \n" ] ||
    fail "notes.txt holds: $(od -c "$work/docs/notes.txt")"

xdotool key ctrl+n
wait_window "Quorrel Editor v0.0.1 - Untitled" >/dev/null
xdotool key ctrl+o
wait_window "Select file" >/dev/null
xdotool type --delay 20 "$work/docs/notes.txt"
xdotool key Return
wait_window "Quorrel Editor v0.0.1 - $work/docs/notes.txt" >/dev/null

# Saved again unchanged, the file keeps exactly one final LF.
xdotool key ctrl+s
sleep 0.5
[ "$(wc -c <"$work/docs/notes.txt")" -eq 12 ] || fail "notes.txt changed on an unchanged save"

xdotool key ctrl+q
wait_window "Exit Warning" >/dev/null
xdotool key y
expect_exit 0
echo "PASS: save, open and exit through the real dialogs"
