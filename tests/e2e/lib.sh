# Shared by the end-to-end tests: a private X server with a window manager, the real editor started
# from a scratch working directory with a scratch home folder, and helpers that wait for the event
# they mean (a window by its title, the keyboard in a window, a file's new inode), never a fixed time.
# Source it with the editor's path and the source root as arguments; call start_editor first.
set -eu

editor=$1
source_root=$2
work=$(mktemp -d)
editor_pid=""
x_pid=""
wm_pid=""
manager_pids=""
owner_pids=""

cleanup() {
    for pid in $manager_pids $owner_pids; do
        kill "$pid" 2>/dev/null || true
    done
    [ -z "$editor_pid" ] || kill "$editor_pid" 2>/dev/null || true
    [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ ! -f "$work/steps" ] || { echo "--- the last steps:" >&2; tail -n 40 "$work/steps" >&2; }
    [ ! -f "$work/output" ] || { echo "--- editor output:" >&2; cat "$work/output" >&2; }
    if [ -n "$x_pid" ]; then
        echo "--- windows, and the active one: $(xdotool getactivewindow getwindowname 2>&1)" >&2
        wmctrl -l >&2 || true
        echo "--- the editor's visible windows, menus included:" >&2
        for id in $(xdotool search --onlyvisible --classname quorrel-editor 2>/dev/null); do
            echo "$id \"$(xdotool getwindowname "$id" 2>&1)\" $(xdotool getwindowgeometry "$id" 2>&1 | tr -s '\n ' ' ')" >&2
        done
    fi
    exit 1
}

# Waits up to 20 s for a condition given as a command; an editor that has ended stops the wait.
wait_for() {
    wait_seconds 20 "$@"
}

# The same for up to that many seconds: long work, such as gigabytes opened under the sanitizers on
# a loaded machine.
wait_seconds() {
    limit=$(($1 * 20))
    shift
    tries=0
    until "$@" >/dev/null 2>&1; do
        # The editor may end between the condition and this check, when its end is what is waited
        # for: the condition is asked once more before the end counts as a failure.
        if [ -n "$editor_pid" ] && editor_ended; then
            "$@" >/dev/null 2>&1 && return
            expect_running
        fi
        tries=$((tries + 1))
        [ "$tries" -lt "$limit" ] || fail "timed out waiting for: $*"
        sleep 0.05
    done
}

start_x() {
    # -displayfd picks a free display number, so parallel tests never collide.
    exec 3>"$work/display"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
    x_pid=$!
    wait_for test -s "$work/display"
    DISPLAY=:$(head -n 1 "$work/display")
    export DISPLAY
    mkdir -p "$work/home"
    start_window_manager
    # openbox names itself on the display before it has finished starting, and a window shown in
    # between may never be managed; its startup command runs once it has. On a loaded machine
    # openbox has been seen to give up while starting: it is started again.
    tries=0
    until [ -e "$work/window-manager-started" ]; do
        kill -0 "$wm_pid" 2>/dev/null || start_window_manager
        tries=$((tries + 1))
        [ "$tries" -lt 1200 ] || fail "no window manager took charge: $(cat "$work/openbox.log")"
        sleep 0.05
    done
}

# With the scratch home folder, so that parallel runs share no openbox files.
start_window_manager() {
    HOME="$work/home" openbox --startup "touch '$work/window-manager-started'" >>"$work/openbox.log" 2>&1 &
    wm_pid=$!
}

# Runs a command in a folder as the editor's process, with the scratch home folder, and waits for
# the untitled window to be shown and to have the keyboard.
launch() {
    mkdir -p "$work/home" "$work/docs" "$work/runtime"
    chmod 700 "$work/runtime"
    folder=$1
    shift
    (cd "$folder" && HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" exec "$@" >"$work/output" 2>&1) &
    editor_pid=$!
    window=$(wait_window "Quorrel Editor v0.0.1 - Untitled")
    wait_active "Quorrel Editor v0.0.1 - Untitled"
}

# The built editor, from a working directory that holds a copy of CONFIG/ and assets/.
start_editor() {
    start_x
    start_editor_in_x
}

start_editor_in_x() {
    mkdir -p "$work/run"
    cp -r "$source_root/CONFIG" "$source_root/assets" "$work/run/"
    launch "$work/run" "$editor"
}

# The title as an extended regular expression that matches it exactly.
title_pattern() {
    printf '^%s$' "$(printf '%s' "$1" | sed 's/[][\\.*+?(){}|^$]/\\&/g')"
}

# Whether a window with exactly this title is visible; its ids are left in $ids. A search fails
# now and then while another window closes (X's BadWindow), so waits ask again rather than use
# xdotool's own --sync, which that error ends.
window_shown() {
    ids=$(xdotool search --onlyvisible --name "$(title_pattern "$1")" 2>/dev/null) && [ -n "$ids" ]
}

# Prints the id of a visible window with exactly this title, once there is one.
wait_window() {
    wait_for window_shown "$1"
    printf '%s\n' "$ids" | head -n 1
}

no_window() {
    ! window_shown "$1"
}

active_title_is() {
    if active=$(xdotool getactivewindow getwindowname 2>/dev/null); then
        [ "$active" = "$1" ]
        return
    fi
    # Openbox may leave a closed dialog as the active window, so that no window has the keyboard;
    # then the window is activated as a user would by clicking on it.
    ids=$(xdotool search --onlyvisible --name "$(title_pattern "$1")" 2>/dev/null) &&
        xdotool windowactivate "$(printf '%s\n' "$ids" | head -n 1)" 2>/dev/null
    return 1
}

# Waits until the window with this title has the keyboard, so that keys reach it.
wait_active() {
    wait_for active_title_is "$1"
}

another_window_is_active() {
    active=$(xdotool getactivewindow 2>/dev/null) && [ -n "$active" ] && [ "$active" != "$2" ] &&
        [ "$(xdotool getwindowname "$active")" = "$1" ]
}

# Waits until a window with this title but another id than the given one has the keyboard: a box
# that a dialog opens over itself under the dialog's title.
wait_active_other_than() {
    wait_for another_window_is_active "$1" "$2"
}

inode() {
    stat -c %i "$1" 2>/dev/null || echo none
}

new_inode() {
    [ "$(inode "$1")" != "$2" ]
}

# Waits until the file is there with another inode than before: an atomic save has replaced it.
wait_new_inode() {
    wait_for new_inode "$1" "$2"
}

# Fails unless the file holds exactly this text (printf's escapes allowed).
expect_file() {
    # shellcheck disable=SC2059 # the expected text is a printf format on purpose
    printf "$2" | cmp -s - "$1" || fail "$1 holds: $(od -c "$1" 2>&1 | head -n 5)"
}

editor_running() {
    kill -0 "$editor_pid" 2>/dev/null
}

editor_ended() {
    ! editor_running
}

# Waits for the editor to end and checks its exit status.
expect_exit() {
    wait_for editor_ended
    status=0
    wait "$editor_pid" || status=$?
    editor_pid=""
    [ "$status" -eq "$1" ] || fail "the editor exited with status $status, expected $1"
}

expect_running() {
    editor_running && return
    status=0
    wait "$editor_pid" || status=$?
    editor_pid=""
    fail "the editor has ended with status $status"
}

# A clipboard manager, as desktops run one: for each of the primary selection and the clipboard,
# it asks the owner for its list of targets and then for one of the text targets listed, another
# each round, several times a second. A request without an answer in 3 s is written down: the owner
# hangs.
start_clipboard_manager() {
    for selection in primary clipboard; do
        clipboard_manager "$selection" >>"$work/clipboard-manager.output" 2>&1 &
        manager_pids="$manager_pids $!"
    done
}

clipboard_manager() {
    round=0
    while :; do
        if targets=$(ask_selection "$1" TARGETS); then
            texts=""
            count=0
            for target in $targets; do
                case $target in
                UTF8_STRING | STRING | TEXT | text/plain | 'text/plain;charset=utf-8')
                    texts="$texts $target"
                    count=$((count + 1))
                    ;;
                esac
            done
            index=0
            for target in $texts; do
                if [ "$index" -eq $((round % count)) ]; then
                    ask_selection "$1" "$target" >/dev/null || true
                fi
                index=$((index + 1))
            done
        fi
        round=$((round + 1))
        sleep 0.05
    done
}

# Asks the owner of a selection for one target, as another program would.
ask_selection() {
    status=0
    timeout 3 xclip -o -selection "$1" -t "$2" || status=$?
    [ "$status" -ne 124 ] || echo "no answer in 3 s to a request for the $1 selection as $2" >>"$work/hung"
    return "$status"
}

# Fails if the clipboard manager has stopped or has waited in vain for an answer.
expect_clipboard_answered() {
    for pid in $manager_pids; do
        kill -0 "$pid" 2>/dev/null || fail "the clipboard manager stopped: $(cat "$work/clipboard-manager.output")"
    done
    [ ! -s "$work/hung" ] || fail "the clipboard manager got no answer: $(sort "$work/hung" | uniq -c)"
}

primary_is() {
    selection_is primary "$1"
}

# Waits until the primary selection holds exactly this text (printf's escapes allowed).
wait_primary() {
    # shellcheck disable=SC2059 # the expected text is a printf format on purpose
    wait_for primary_is "$(printf "$1")"
}

# One request for the primary selection, which must answer with exactly this text.
expect_primary() {
    # shellcheck disable=SC2059 # the expected text is a printf format on purpose
    expected=$(printf "$1")
    answer=$(ask_selection primary UTF8_STRING 2>&1) || true
    expect_running
    [ "$answer" = "$expected" ] || fail "the primary selection holds '$answer', expected '$expected'"
}

selection_is() {
    [ "$(ask_selection "$1" UTF8_STRING 2>/dev/null)" = "$2" ]
}

# Another program takes the selection (primary or clipboard) with this text, and keeps it until
# another program or the editor takes it.
own_selection() {
    printf '%s' "$2" | xclip -quiet -selection "$1" -t UTF8_STRING -i >>"$work/owner.output" 2>&1 &
    owner_pids="$owner_pids $!"
    wait_for selection_is "$1" "$2"
}

# Prints the ids of the editor's visible windows other than its main window and the given one: an
# open menu or a dialog. Fails if there is none.
popups() {
    found=1
    for id in $(xdotool search --onlyvisible --classname quorrel-editor 2>/dev/null); do
        if [ "$id" != "$window" ] && [ "$id" != "${1:-}" ]; then
            echo "$id"
            found=0
        fi
    done
    return "$found"
}

# Waits for a menu to open (another one than the given id, if given) and sets menu to its id.
wait_popup() {
    tries=0
    until open=$(popups "${1:-}"); do
        expect_running
        tries=$((tries + 1))
        [ "$tries" -lt 400 ] || fail "timed out waiting for a menu to open"
        sleep 0.05
    done
    # shellcheck disable=SC2034 # for the scripts
    menu=${open%%"
"*}
}

no_popup() {
    ! popups
}

# Waits until no menu is open.
wait_no_popup() {
    wait_for no_popup
}

# Sends input with xdotool. When a window it names has gone, the editor has most likely ended,
# which is said rather than xdotool's complaint alone.
xdo() {
    xdotool "$@" 2>"$work/xdotool.errors" || {
        expect_running
        fail "xdotool $*: $(cat "$work/xdotool.errors")"
    }
}

# Fails if the editor's output holds a report of AddressSanitizer, LeakSanitizer or
# UndefinedBehaviorSanitizer.
expect_no_sanitizer_report() {
    ! grep -q -e 'Sanitizer' -e 'runtime error:' "$work/output" || fail "a sanitizer reported a fault"
}
