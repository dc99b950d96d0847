#!/bin/sh
# Drag and drop of text in a real X server: a word selected by a double click is dragged with the
# mouse to an empty line, where it moves, and another is dragged with Ctrl held, which copies it;
# a third is dragged into a second editor, another program, to which it moves. While the button is
# held, a caret shows where the text will land.
. "$(dirname "$0")/lib.sh"

other_pid=""
trap '[ -z "$other_pid" ] || kill "$other_pid" 2>/dev/null; cleanup' EXIT

# The text area's geometry in the window with the configured font (DejaVu Sans Mono, 12 points):
# the text starts 4 pixels in, a character is 9.63 pixels wide, and row N (from 0) is centred
# 36 + 19 N pixels down, below the menu bar.
column() {
    echo $((4 + 963 * $1 / 100))
}
row() {
    echo $((36 + 19 * $1))
}

# True when a window shows something dark, a caret where the row is blank, within 2 pixels of
# this point; ImageMagick's import lists the pixels around it as text, one "x,y: (r,g,b)" a line.
caret_shown_at() {
    import -window "$1" -crop "5x15+$(($2 - 2))+$(($3 - 7))" -depth 8 txt:- |
        awk -F '[(),]' 'NR > 1 && ($2 + $3 + $4) / 3 < 128 { dark = 1 } END { exit !dark }'
}

no_caret_at() {
    ! caret_shown_at "$1" "$2" "$3"
}

# Keeps moving the pointer by a pixel around a point of a window, as a hand would, until the window
# shows the drop indicator at another point: each move is a position the drag reports to it.
hover_until_caret_at() {
    tries=0
    until caret_shown_at "$1" "$4" "$5"; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || fail "no drop indicator at $4,$5 while dragging to $2,$3"
        xdotool mousemove --window "$1" "$(($2 + tries % 2))" "$3"
    done
}

# Presses on the selection at one point and drags in steps to another, holding the button.
drag_from_to() {
    xdotool mousemove --window "$window" "$1" "$2" mousedown 1
    steps=8
    step=1
    while [ "$step" -le "$steps" ]; do
        xdotool mousemove --window "$window" "$(($1 + ($3 - $1) * step / steps))" "$(($2 + ($4 - $2) * step / steps))"
        step=$((step + 1))
    done
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

# Gives the keyboard to a window by its id: both editors' windows have the same title.
activate() {
    xdotool windowactivate "$1" 2>/dev/null || true
    wait_for is_active "$1"
}

other_ended() {
    ! kill -0 "$other_pid" 2>/dev/null
}

another_editor_window() {
    for id in $(xdotool search --onlyvisible --name "$(title_pattern "Quorrel Editor v0.0.1 - Untitled")"); do
        [ "$id" = "$window" ] || { echo "$id"; return 0; }
    done
    return 1
}

# Two editors side by side, neither over the other.
start_editor
xdotool windowsize --sync "$window" 600 400 windowmove --sync "$window" 0 0
(cd "$work/run" && HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" exec "$editor" >"$work/output-other" 2>&1) &
other_pid=$!
wait_for another_editor_window
other=$(another_editor_window)
xdotool windowsize --sync "$other" 600 400 windowmove --sync "$other" 640 0
activate "$other"
xdotool key Tab
xdotool type --delay 20 "one two"
xdotool key Home                           # its caret away from where the drop goes
activate "$window"
xdotool key Tab
xdotool type --delay 20 "one two three"
xdotool key Return Return
xdotool type --delay 20 "four five"
xdotool key Return ctrl+Home

# Before any drag, once the caret has gone to the start, the empty rows 1 and 3 show none.
wait_for no_caret_at "$window" "$(column 0)" "$(row 1)"
wait_for no_caret_at "$window" "$(column 0)" "$(row 3)"

# "two": a double click on its first letter, then a press on its last one, farther away than the
# drag distance so that it is no third click, and a drag to the empty row 1.
xdotool mousemove --window "$window" "$(column 4)" "$(row 0)" click --repeat 2 --delay 80 1
drag_from_to "$(column 6)" "$(row 0)" 60 "$(row 1)"
hover_until_caret_at "$window" 60 "$(row 1)" "$(column 0)" "$(row 1)"
xdotool mouseup 1

# "four" on row 2 now, with Ctrl held from the middle of the drag, to the empty row 3.
xdotool mousemove --window "$window" "$(column 0)" "$(row 2)" click --repeat 2 --delay 80 1
drag_from_to "$(column 3)" "$(row 2)" 60 "$(row 3)"
xdotool keydown ctrl
hover_until_caret_at "$window" 60 "$(row 3)" "$(column 0)" "$(row 3)"
xdotool mouseup 1
xdotool keyup ctrl

# "three" to the end of the other editor's line, past the end of its text.
xdotool mousemove --window "$window" "$(column 5)" "$(row 0)" click --repeat 2 --delay 80 1
xdotool mousemove --window "$window" "$(column 8)" "$(row 0)" mousedown 1
xdotool mousemove --window "$window" "$(column 8)" "$(row 1)"
xdotool mousemove --window "$other" 100 "$(row 0)"
hover_until_caret_at "$other" 200 "$(row 0)" "$(column 7)" "$(row 0)"
xdotool mouseup 1

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/dropped.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/dropped.txt"
expect_file "$work/docs/dropped.txt" 'one  \ntwo\nfour five\nfour\n'

activate "$other"
xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/other.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/other.txt"
expect_file "$work/docs/other.txt" 'one twothree\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/other.txt"
wait_for other_ended
wait "$other_pid" || fail "the other editor exited with status $?"
other_pid=""
wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/dropped.txt"
expect_exit 0
echo "PASS: a dragged word moves, with Ctrl is copied, and moves to another program, where the drop caret shows"
