# Shared by the screen reader tests, sourced instead of lib.sh with the same arguments: the editor
# with its accessibility bridge on and a screen reader's client (screen_reader.py, through AT-SPI)
# on a private session bus, and on it the accessibility bus, which the session bus starts when asked.
if [ "${quorrel_session_bus:-}" != private ]; then
    exec env quorrel_session_bus=private dbus-run-session -- sh "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"

export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

# The accessibility bus is started before the editor, as a desktop starts it at login: Qt's bridge
# waits for it to appear rather than asking for it. Its socket goes into a runtime folder of the
# test's own, so that tests in parallel each have their own bus.
start_accessibility_bus() {
    mkdir -p "$work/home" "$work/runtime"
    chmod 700 "$work/runtime"
    dbus-update-activation-environment DISPLAY XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home" ||
        fail "the session bus took no environment for the accessibility bus"
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
        >"$work/accessibility-bus" 2>&1 || fail "no accessibility bus: $(cat "$work/accessibility-bus")"
}

start_accessible_editor() {
    start_x
    start_accessibility_bus
    start_editor_in_x
}

# The client is run by the system's Python, the one that Debian's GObject introspection is for.
# What it read last is the last step that a failure shows.
reads() {
    /usr/bin/python3 "$source_root/tests/e2e/screen_reader.py" "$@" >"$work/steps" 2>&1
}

# Waits until the screen reader reads what the options check (see screen_reader.py).
wait_reading() {
    wait_for reads "$@"
}

open_file() {
    xdo key ctrl+o
    wait_active "Select file"
    xdo type --delay 20 "$1"
    xdo key Return
    # A file of gigabytes takes its time to open.
    wait_seconds 90 active_title_is "Quorrel Editor v0.0.1 - $1"
}
