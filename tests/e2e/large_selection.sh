#!/bin/sh
# A selection too large to offer as the primary selection is not offered: Select All of a file of
# 6 MiB gives up the primary selection the editor held, so that a middle click elsewhere pastes no
# older text of it, while a clipboard manager asks for the selections all the time; a small
# selection of the same file is offered again.
. "$(dirname "$0")/lib.sh"

start_editor
seq -f "line %07g of a file too large to offer" 1 150000 >"$work/docs/large.txt"
start_clipboard_manager
xdotool key Tab
xdotool key ctrl+o
wait_active "Select file"
xdotool type --delay 20 "$work/docs/large.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/large.txt"
xdotool key ctrl+End shift+Up              # the last line, with its line break
wait_primary 'line 0150000 of a file too large to offer\n'
xdotool key ctrl+shift+Home                # all of it: 6 MiB
wait_for primary_is ""
xdotool key ctrl+End shift+Up
wait_primary 'line 0150000 of a file too large to offer\n'
expect_clipboard_answered

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/large.txt"
expect_exit 0
expect_no_sanitizer_report
echo "PASS: a selection too large to offer gives up the primary selection"
