#!/bin/sh
# Double clicks with a real mouse in a real X server, at the left and the right quarter of letters
# at word edges, full stops, CJK and spaces, in the text view and in a QPlainTextEdit side by side
# (sidebyside.cpp, which says where to click and what each selected): both select the same text.
. "$(dirname "$0")/lib.sh"

title="Double clicks side by side"

# Whether the program has printed this many lines: its answer to the last double click.
printed() {
    [ "$(wc -l <"$work/steps")" -ge "$1" ]
}

# A tab-separated field of the program's last line.
field() {
    printf '%s\n' "$line" | cut -f "$1"
}

start_x
mkdir -p "$work/runtime"
chmod 700 "$work/runtime"
HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" "$editor" >"$work/steps" 2>"$work/output" &
editor_pid=$!
window=$(wait_window "$title")
wait_active "$title"

read=0
cases=0
differences=""
while :; do
    read=$((read + 1))
    wait_for printed "$read"
    line=$(sed -n "${read}p" "$work/steps")
    case $(field 1) in
    doubleclick)
        xdo mousemove --window "$window" "$(field 2)" "$(field 3)" click --repeat 2 --delay 50 1
        ;;
    selected)
        cases=$((cases + 1))
        [ "$(field 3)" = "$(field 4)" ] || differences="$differences
  $(field 2): the text view selects '$(field 3)', QPlainTextEdit '$(field 4)'"
        ;;
    missed)
        fail "$(field 3) took no double click for $(field 2)"
        ;;
    done)
        break
        ;;
    *)
        fail "the side-by-side program printed: $line"
        ;;
    esac
done
expect_exit 0
expect_no_sanitizer_report
[ -z "$differences" ] || fail "double clicks that select other text than QPlainTextEdit does:$differences"
echo "PASS: $cases double clicks select what QPlainTextEdit selects"
