// Which key is which command of the text view: one table, read by the key presses and by the
// shortcut override alike, so that a key is listed once.
#pragma once

#include <QKeySequence>

#include <span>

class QKeyEvent;

// What a key asks of the text view. "Right" and "left" are as the line shows: in a right-to-left
// line, Right goes back in the text.
enum class TextCommand {
    None,
    CharRight,
    CharLeft,
    SelectCharRight,
    SelectCharLeft,
    WordRight,
    WordLeft,
    SelectWordRight,
    SelectWordLeft,
    RowStart,
    SelectRowStart,
    RowEnd,
    SelectRowEnd,
    LineStart,
    SelectLineStart,
    LineEnd,
    SelectLineEnd,
    DocumentStart,
    SelectDocumentStart,
    DocumentEnd,
    SelectDocumentEnd,
    RowDown,
    SelectRowDown,
    RowUp,
    SelectRowUp,
    PageDown,
    SelectPageDown,
    PageUp,
    SelectPageUp,
    Copy,
    Cut,
    Paste,
    Undo,
    Redo,  // taken, so that nothing else acts on them: there is no edit history
    DeleteCharBefore,
    DeleteCharAfter,
    DeleteWordAfter,
    DeleteWordBefore,
    DeleteToLineEnd,
    NewLine,
    Tab,
};

namespace KeyMap {

struct StandardBinding
{
    QKeySequence::StandardKey key;
    TextCommand command;
};

// A key that no standard key names, taken with any modifiers but the ones it must not have.
struct KeyBinding
{
    Qt::Key key;
    Qt::KeyboardModifiers forbidden;
    TextCommand command;
};

// The table, in the order it is read: the first binding that matches a key wins.
std::span<const StandardBinding> standardbindings();
std::span<const KeyBinding> keybindings();

// The command of a key press; None when the table has none for it.
TextCommand commandfor(const QKeyEvent *event);
// Whether a key's text is typed, by the rule of Qt's own text widgets.
bool typable(const QKeyEvent *event);
// Whether the view takes a key before the window's shortcuts do: every key of the table, and keys
// that type text without Ctrl, Meta or Alt (Alt with a letter stays the menus' access key).
bool overrides(const QKeyEvent *event);

}  // namespace KeyMap
