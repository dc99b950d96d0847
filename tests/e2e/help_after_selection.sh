#!/bin/sh
# Selected text is the X11 primary selection, which a clipboard manager asks for all the time. A
# help document (README, License, Manual) chosen through the menus by keys or by the mouse over a
# selection made with the keyboard or the mouse, in the typed text or in another help document,
# leaves the editor running and the selected text the primary selection. Undo from the Edit menu
# brings the typed text back each time, and Save As writes it.
. "$(dirname "$0")/lib.sh"

# Window coordinates for DejaVu Sans Mono at 12 points: the text starts 4 pixels from the left, a
# character is 9.6 pixels wide, rows are 19 pixels apart and the first is centred 36 pixels down.
column() {
    echo $(((40 + 96 * $1) / 10))
}

row() {
    echo $((36 + 19 * ($1 - 1)))
}

# The menu bar's entries and, in each menu, the rows of its first four entries.
menu_bar_x_edit=56
menu_bar_x_help=98
menu_bar_y=11
entry_y() {
    echo $((13 + 26 * ($1 - 1)))
}

# Chooses an entry by mouse: the menu's name in the menu bar, then the entry's place in the menu.
choose_by_mouse() {
    xdo mousemove --window "$window" "$1" "$menu_bar_y" click 1
    wait_popup
    xdo mousemove --window "$menu" 40 "$(entry_y "$2")" click 1
    wait_no_popup
}

# Chooses an entry by keys: Alt with the menu's access key, then the entry's.
choose_by_keys() {
    xdo key "alt+$1"
    wait_popup
    xdo key "$2"
    wait_no_popup
}

# Undo has brought back the typed text: selecting all of it makes it the primary selection.
expect_typed_text() {
    expect_running
    xdo key ctrl+Home shift+ctrl+End
    wait_primary 'first line\nsecond line'
}

start_editor
start_clipboard_manager
xdo key Tab
xdo type --delay 20 "first line"
xdo key Return
xdo type --delay 20 "second line"

# Selected with the keyboard; README by Alt+H, R.
xdo key shift+Home
wait_primary 'second line'
choose_by_keys h r
expect_running
expect_primary 'second line'
choose_by_keys e u
expect_primary 'second line'
expect_typed_text

# Selected by dragging across a line break; License by the mouse. Right first leaves the selection
# made above, so that the press does not start a drag of it.
xdo key Right
xdo mousemove --window "$window" "$(column 6)" "$(row 1)" mousedown 1 \
    mousemove --window "$window" "$(column 6)" "$(row 2)" mouseup 1
wait_primary 'line\nsecond'
choose_by_mouse "$menu_bar_x_help" 3
expect_running
expect_primary 'line\nsecond'
choose_by_mouse "$menu_bar_x_edit" 4
expect_typed_text

# Selected by a double click; Manual by F10, Left (from File round to Help) and M.
xdo mousemove --window "$window" "$(column 2)" "$(row 1)" click --repeat 2 --delay 80 1
wait_primary 'first'
xdo key F10
wait_popup
xdo key Left
wait_popup "$menu"
xdo key m
wait_no_popup
expect_running
expect_primary 'first'

# Selected in the Manual with the keyboard, then README over it; selected in README by a drag, then
# License over it. Undo brings back the typed text, not a help document.
xdo key ctrl+Home shift+End
wait_primary "$(head -n 1 "$source_root/assets/texts/manual.txt")"
choose_by_keys h r
expect_running
expect_primary "$(head -n 1 "$source_root/assets/texts/manual.txt")"
xdo mousemove --window "$window" "$(column 0)" "$(row 1)" mousedown 1 \
    mousemove --window "$window" "$(column 14)" "$(row 1)" mouseup 1
wait_primary 'Quorrel Editor'
choose_by_mouse "$menu_bar_x_help" 3
expect_running
expect_primary 'Quorrel Editor'
choose_by_keys e u
expect_typed_text
expect_clipboard_answered

xdo key ctrl+a
wait_active "Save file As"
expect_running
xdo type --delay 20 "$work/docs/typed.txt"
xdo key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/typed.txt"
expect_file "$work/docs/typed.txt" 'first line\nsecond line\n'
expect_clipboard_answered

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/typed.txt"
expect_exit 0
expect_no_sanitizer_report
echo "PASS: help documents over a selection keep the editor running and the selection"
