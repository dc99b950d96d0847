# Shared by the end-to-end tests: a private X server with a window manager, the real editor started
# from a scratch working directory, and waiting helpers. Source it; call start_editor first.
set -eu

editor=$1
source_root=$2
work=$(mktemp -d)
editor_pid=""
x_pid=""
wm_pid=""

cleanup() {
    [ -z "$editor_pid" ] || kill "$editor_pid" 2>/dev/null || true
    [ -z "$wm_pid" ] || kill "$wm_pid" 2>/dev/null || true
    [ -z "$x_pid" ] || kill "$x_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ ! -f "$work/output" ] || { echo "--- editor output:" >&2; cat "$work/output" >&2; }
    exit 1
}

# Waits up to 20 s for a condition given as a command.
wait_for() {
    tries=0
    until "$@" >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -lt 200 ] || fail "timed out waiting for: $*"
        sleep 0.1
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
    openbox >"$work/openbox.log" 2>&1 &
    wm_pid=$!
    wait_for wmctrl -m
}

start_editor() {
    start_x
    mkdir -p "$work/run" "$work/docs" "$work/runtime"
    chmod 700 "$work/runtime"
    cp -r "$source_root/CONFIG" "$source_root/assets" "$work/run/"
    (cd "$work/run" && XDG_RUNTIME_DIR="$work/runtime" exec "$editor" >"$work/output" 2>&1) &
    editor_pid=$!
    window=$(wait_window "Quorrel Editor v0.0.1 - Untitled")
}

# Prints the id of the visible window whose title is exactly the given one.
wait_window() {
    wait_for xdotool search --onlyvisible --name "^$1\$"
    xdotool search --onlyvisible --name "^$1\$" | head -n 1
}

is_active() {
    [ "$(xdotool getactivewindow getwindowname 2>/dev/null)" = "$1" ]
}

# Waits until the window with this title has the keyboard, so that typing reaches it.
wait_active() {
    wait_for is_active "$1"
    sleep 0.2
}

# Waits for the editor to end and checks its exit status.
expect_exit() {
    status=0
    wait "$editor_pid" || status=$?
    editor_pid=""
    [ "$status" -eq "$1" ] || fail "the editor exited with status $status, expected $1"
}

click_text_area() {
    xdotool mousemove --window "$window" 300 300 click 1
    sleep 0.3
}
