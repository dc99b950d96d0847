#!/bin/sh
# Through the real Qt file dialogs. With no file open they start in the home folder, never in the
# program's own folder: Enter alone saves "Untitled.txt" there. Afterwards they start beside the
# current file. A new name typed without an extension gets ".txt"; an existing file picked without
# one keeps its name, after the question whether to replace it. A file saved again unchanged keeps
# exactly one final LF.
. "$(dirname "$0")/lib.sh"

mkdir -p "$work/docs"
printf 'other text\n' >"$work/docs/other.txt"
printf 'old licence\n' >"$work/docs/LICENSE"

start_editor
xdotool key Tab
xdotool type --delay 20 "hello world"

xdotool key ctrl+s
wait_active "Save file As"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/home/Untitled.txt"
expect_file "$work/home/Untitled.txt" 'hello world\n'
[ ! -e "$work/run/Untitled.txt" ] || fail "Save As wrote into the program's folder"

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/notes"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/notes.txt"
expect_file "$work/docs/notes.txt" 'hello world\n'

xdotool key ctrl+o                         # starts in docs/, beside notes.txt
wait_active "Select file"
xdotool type --delay 20 "other.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/other.txt"

xdotool key ctrl+a
dialog=$(wait_window "Save file As")
wait_active "Save file As"
xdotool type --delay 20 "LICENSE"
xdotool key Return
wait_active_other_than "Save file As" "$dialog"   # "LICENSE already exists. Do you want to replace it?"
xdotool key y
wait_active "Quorrel Editor v0.0.1 - $work/docs/LICENSE"
expect_file "$work/docs/LICENSE" 'other text\n'
[ ! -e "$work/docs/LICENSE.txt" ] || fail "an existing file picked without an extension got one"

before=$(inode "$work/docs/LICENSE")
xdotool key ctrl+s
wait_new_inode "$work/docs/LICENSE" "$before"
expect_file "$work/docs/LICENSE" 'other text\n'

xdotool key ctrl+n
wait_active "Quorrel Editor v0.0.1 - Untitled"
xdotool key ctrl+o                         # no file open: starts in the home folder again
wait_active "Select file"
xdotool type --delay 20 "Untitled.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/home/Untitled.txt"

wmctrl -c "Quorrel Editor v0.0.1 - $work/home/Untitled.txt"
expect_exit 0
echo "PASS: the file dialogs start in the right folder and add an extension only to new names"
