#!/bin/sh
# A screen reader on the real accessibility bus reads a line with NUL bytes whole, each NUL as the
# picture the screen shows (one character each, so offsets stay), with the editor's caret; after a
# typed character and a caret moved by the screen reader, the keys land where it said the caret is.
. "$(dirname "$0")/accessibility.sh"

printf 'first line\nabc\0\0\0def ghi\nlast\n' >"$work/nul.txt"
start_accessible_editor
xdo key Tab                                  # the keyboard to the text area
open_file "$work/nul.txt"
wait_reading --count 30 --caret 0 --line "first line" --line-start 0

xdo key Down End
wait_reading --count 30 --caret 24 --line "abc␀␀␀def ghi" --line-start 11 --text 0 -1 "first line
abc␀␀␀def ghi
last
"
xdo type --delay 20 "X"
wait_reading --count 31 --caret 25 --line "abc␀␀␀def ghiX" --line-start 11 --text 14 18 "␀␀␀d"
reads --move-caret 14 || fail "the screen reader could not move the caret"
wait_reading --caret 14 --line "abc␀␀␀def ghiX"
xdo type --delay 20 "Y"
wait_reading --count 32 --caret 15 --line "abcY␀␀␀def ghiX" --line-start 11

before=$(inode "$work/nul.txt")
xdo key ctrl+s
wait_new_inode "$work/nul.txt" "$before"
expect_file "$work/nul.txt" 'first line\nabcY\0\0\0def ghiX\nlast\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/nul.txt"
expect_exit 0
echo "PASS: a screen reader reads a line with NUL bytes whole, and the caret where the keys land"
