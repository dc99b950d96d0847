#!/bin/sh
# Drag and drop of text in a real X server: a word selected by a double click is dragged with the
# mouse to an empty line, where it moves, and another is dragged with Ctrl held, which copies it.
# While the button is held, a caret shows where the text will land.
. "$(dirname "$0")/lib.sh"

# The text area's geometry in the window with the configured font (DejaVu Sans Mono, 12 points):
# the text starts 4 pixels in, a character is 9.63 pixels wide, and row N (from 0) is centred
# 36 + 19 N pixels down, below the menu bar.
column() {
    echo $((4 + 963 * $1 / 100))
}
row() {
    echo $((36 + 19 * $1))
}

# True when the window shows something dark, a caret where the row is blank, within 2 pixels of
# this point; ImageMagick's import lists the pixels around it as text, one "x,y: (r,g,b)" a line.
caret_shown_at() {
    import -window "$window" -crop "5x15+$(($1 - 2))+$(($2 - 7))" -depth 8 txt:- |
        awk -F '[(),]' 'NR > 1 && ($2 + $3 + $4) / 3 < 128 { dark = 1 } END { exit !dark }'
}

no_caret_at() {
    ! caret_shown_at "$1" "$2"
}

# Keeps moving the pointer by a pixel around a point, as a hand would, until the window shows the
# drop indicator there: each move is a position the drag reports to the window.
hover_until_caret_at() {
    tries=0
    until caret_shown_at "$3" "$4"; do
        tries=$((tries + 1))
        [ "$tries" -lt 100 ] || fail "no drop indicator at $3,$4 while dragging to $1,$2"
        xdotool mousemove --window "$window" "$(($1 + tries % 2))" "$2"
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

start_editor
xdotool key Tab
xdotool type --delay 20 "one two three"
xdotool key Return Return
xdotool type --delay 20 "four five"
xdotool key Return ctrl+Home

# Before any drag, once the caret has gone to the start, the empty rows 1 and 3 show none.
wait_for no_caret_at "$(column 0)" "$(row 1)"
wait_for no_caret_at "$(column 0)" "$(row 3)"

# "two": a double click on its first letter, then a press on its last one, farther away than the
# drag distance so that it is no third click, and a drag to the empty row 1.
xdotool mousemove --window "$window" "$(column 4)" "$(row 0)" click --repeat 2 --delay 80 1
drag_from_to "$(column 6)" "$(row 0)" 60 "$(row 1)"
hover_until_caret_at 60 "$(row 1)" "$(column 0)" "$(row 1)"
xdotool mouseup 1

# "four" on row 2 now, with Ctrl held from the middle of the drag, to the empty row 3.
xdotool mousemove --window "$window" "$(column 0)" "$(row 2)" click --repeat 2 --delay 80 1
drag_from_to "$(column 3)" "$(row 2)" 60 "$(row 3)"
xdotool keydown ctrl
hover_until_caret_at 60 "$(row 3)" "$(column 0)" "$(row 3)"
xdotool mouseup 1
xdotool keyup ctrl

xdotool key ctrl+a
wait_active "Save file As"
xdotool type --delay 20 "$work/docs/dropped.txt"
xdotool key Return
wait_active "Quorrel Editor v0.0.1 - $work/docs/dropped.txt"
expect_file "$work/docs/dropped.txt" 'one  three\ntwo\nfour five\nfour\n'

wmctrl -c "Quorrel Editor v0.0.1 - $work/docs/dropped.txt"
expect_exit 0
echo "PASS: a dragged word moves, and with Ctrl is copied, where the drop indicator shows"
