#!/usr/bin/python3
"""Reads the editor's text area through the accessibility bus, as a screen reader does: the
application's accessible tree from the desktop down to the object named "Text", and then its
character count, its caret, the line at the caret and, when asked, a range of its text.

  screen_reader.py [--count N] [--caret N] [--line TEXT] [--line-start N] [--text FROM TO TEXT]
                   [--move-caret N]

Each option given is a check; the exit status is 0 when all of them hold, 1 when one does not (what
was read is printed, so that a caller that waits for a reading can say what it got at the end), and
2 while there is no text area on the bus yet. --move-caret moves the caret as a screen reader's
review cursor does, after the checks. The line is compared without its line break."""

import argparse
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402 (the version is chosen first)

warnings.filterwarnings("ignore", category=DeprecationWarning)

APPLICATION = "Quorrel Editor"
TEXT_AREA = "Text"


def children(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child


def find_text_area(accessible, depth=0):
    if accessible.get_name() == TEXT_AREA and "Text" in accessible.get_interfaces():
        return accessible
    if depth == 12:
        return None
    for child in children(accessible):
        found = find_text_area(child, depth + 1)
        if found is not None:
            return found
    return None


def text_area():
    for application in children(Atspi.get_desktop(0)):
        if application.get_name() == APPLICATION:
            return find_text_area(application)
    return None


def arguments():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--count", type=int)
    parser.add_argument("--caret", type=int)
    parser.add_argument("--line")
    parser.add_argument("--line-start", type=int)
    parser.add_argument("--text", nargs=3, metavar=("FROM", "TO", "TEXT"))
    parser.add_argument("--move-caret", type=int)
    return parser.parse_args()


def reading(area, asked):
    """What the screen reader hears, as (name, value) pairs in the order of the options."""
    count = Atspi.Text.get_character_count(area)
    caret = Atspi.Text.get_caret_offset(area)
    # Qt's bridge answers the older request for the line from its start, as screen readers fall
    # back to, and not yet the newer one by granularity.
    line = Atspi.Text.get_text_at_offset(area, caret, Atspi.TextBoundaryType.LINE_START)
    found = [
        ("role", area.get_role_name()),
        ("count", count),
        ("caret", caret),
        ("line", line.content.rstrip("\n")),
        ("line-start", line.start_offset),
    ]
    if asked.text is not None:
        start, end = int(asked.text[0]), int(asked.text[1])
        found.append(("text", Atspi.Text.get_text(area, start, end)))
    return found


def expected(asked):
    wanted = {
        "count": asked.count,
        "caret": asked.caret,
        "line": asked.line,
        "line-start": asked.line_start,
    }
    if asked.text is not None:
        wanted["text"] = asked.text[2]
    return {name: value for name, value in wanted.items() if value is not None}


def main():
    asked = arguments()
    try:
        area = text_area()
        if area is None:
            print("no text area named %r of %s on the accessibility bus" % (TEXT_AREA, APPLICATION))
            return 2
        found = reading(area, asked)
    except GLib.Error as error:
        print("the accessibility bus did not answer: %s" % error.message)
        return 2
    wanted = expected(asked)
    differs = [name for name, value in found if name in wanted and wanted[name] != value]
    for name, value in found:
        mark = "  (expected %r)" % wanted[name] if name in differs else ""
        print("%s: %r%s" % (name, value, mark))
    if differs:
        return 1
    if asked.move_caret is not None and not Atspi.Text.set_caret_offset(area, asked.move_caret):
        print("the caret did not move to %d" % asked.move_caret)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
