#!/bin/sh
# A screen reader on the real accessibility bus, in a file of more than 2^31 UTF-16 units (2.2 GB of
# numbered lines, made in the scratch folder): it reads a window of 2^30 units around the caret, in
# which the count, the caret and the line at the caret are true. After Ctrl+End the line at the caret
# is the file's last line and the caret the window's end; after Ctrl+Home, the first line again.
. "$(dirname "$0")/accessibility.sh"

lines=230000000
last="the end, after $lines lines"
shown=1073741824
need=$((3 * 1024 * 1024 * 1024))
free=$(df -P -B1 "$work" | awk 'NR == 2 { print $4 }')
[ "$free" -ge "$need" ] || fail "the scratch folder $work has $free bytes free; this test needs $need"
{
    seq 1 "$lines"
    printf '%s' "$last"
} >"$work/huge.txt"
size=$(stat -c %s "$work/huge.txt")
[ "$size" -gt 2147483648 ] || fail "the file made has only $size bytes"

start_accessible_editor
xdo key Tab                                  # the keyboard to the text area
open_file "$work/huge.txt"
wait_reading --count "$shown" --caret 0 --line 1 --line-start 0 --text 0 11 "$(printf '1\n2\n3\n4\n5\n6')"

xdo key ctrl+End
wait_reading --count "$shown" --caret "$shown" --line "$last" --line-start $((shown - ${#last})) \
    --text $((shown - 40)) "$shown" "$(tail -c 40 "$work/huge.txt")"

xdo key ctrl+Home
wait_reading --count "$shown" --caret 0 --line 1 --line-start 0

wmctrl -c "Quorrel Editor v0.0.1 - $work/huge.txt"
expect_exit 0
echo "PASS: past 2^31 units a screen reader reads a true window around the caret, the last line at the end"
