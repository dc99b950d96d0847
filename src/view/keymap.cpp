// The text view's key table and the rule of which keys type text.
#include "view/keymap.h"

#include <QKeyEvent>

#include <algorithm>
#include <array>

namespace {

using C = TextCommand;
using S = QKeySequence;

constexpr std::array standard{
    KeyMap::StandardBinding{S::MoveToNextChar, C::CharRight},
    KeyMap::StandardBinding{S::MoveToPreviousChar, C::CharLeft},
    KeyMap::StandardBinding{S::SelectNextChar, C::SelectCharRight},
    KeyMap::StandardBinding{S::SelectPreviousChar, C::SelectCharLeft},
    KeyMap::StandardBinding{S::MoveToNextWord, C::WordRight},
    KeyMap::StandardBinding{S::SelectNextWord, C::SelectWordRight},
    KeyMap::StandardBinding{S::MoveToPreviousWord, C::WordLeft},
    KeyMap::StandardBinding{S::SelectPreviousWord, C::SelectWordLeft},
    KeyMap::StandardBinding{S::MoveToStartOfLine, C::RowStart},
    KeyMap::StandardBinding{S::SelectStartOfLine, C::SelectRowStart},
    KeyMap::StandardBinding{S::MoveToEndOfLine, C::RowEnd},
    KeyMap::StandardBinding{S::SelectEndOfLine, C::SelectRowEnd},
    KeyMap::StandardBinding{S::MoveToStartOfBlock, C::LineStart},
    KeyMap::StandardBinding{S::SelectStartOfBlock, C::SelectLineStart},
    KeyMap::StandardBinding{S::MoveToEndOfBlock, C::LineEnd},
    KeyMap::StandardBinding{S::SelectEndOfBlock, C::SelectLineEnd},
    KeyMap::StandardBinding{S::MoveToStartOfDocument, C::DocumentStart},
    KeyMap::StandardBinding{S::SelectStartOfDocument, C::SelectDocumentStart},
    KeyMap::StandardBinding{S::MoveToEndOfDocument, C::DocumentEnd},
    KeyMap::StandardBinding{S::SelectEndOfDocument, C::SelectDocumentEnd},
    KeyMap::StandardBinding{S::MoveToNextLine, C::RowDown},
    KeyMap::StandardBinding{S::SelectNextLine, C::SelectRowDown},
    KeyMap::StandardBinding{S::MoveToPreviousLine, C::RowUp},
    KeyMap::StandardBinding{S::SelectPreviousLine, C::SelectRowUp},
    KeyMap::StandardBinding{S::MoveToNextPage, C::PageDown},
    KeyMap::StandardBinding{S::SelectNextPage, C::SelectPageDown},
    KeyMap::StandardBinding{S::MoveToPreviousPage, C::PageUp},
    KeyMap::StandardBinding{S::SelectPreviousPage, C::SelectPageUp},
    KeyMap::StandardBinding{S::Copy, C::Copy},
    KeyMap::StandardBinding{S::Undo, C::Undo},
    KeyMap::StandardBinding{S::Redo, C::Redo},
    KeyMap::StandardBinding{S::Cut, C::Cut},
    KeyMap::StandardBinding{S::Paste, C::Paste},
    KeyMap::StandardBinding{S::Delete, C::DeleteCharAfter},
    KeyMap::StandardBinding{S::DeleteEndOfWord, C::DeleteWordAfter},
    KeyMap::StandardBinding{S::DeleteStartOfWord, C::DeleteWordBefore},
    KeyMap::StandardBinding{S::DeleteEndOfLine, C::DeleteToLineEnd},
    KeyMap::StandardBinding{S::InsertParagraphSeparator, C::NewLine},
    KeyMap::StandardBinding{S::InsertLineSeparator, C::NewLine},
};

// Backspace with Shift still deletes a character, as in Qt's own widgets; Tab types a tab unless
// Ctrl or Alt make it a window's key.
const std::array keys{
    KeyMap::KeyBinding{Qt::Key_Backspace, ~Qt::KeyboardModifiers(Qt::ShiftModifier), C::DeleteCharBefore},
    KeyMap::KeyBinding{Qt::Key_Tab, Qt::ControlModifier | Qt::AltModifier, C::Tab},
};

// Keys that only change what other keys do: pressed on their own they are no command, so that
// Shift or Ctrl pressed between two presses of Up or Down keeps the column.
bool ismodifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Eisu_Shift: return true;
    default: return false;
    }
}

}  // namespace

std::span<const KeyMap::StandardBinding> KeyMap::standardbindings()
{
    return standard;
}

std::span<const KeyMap::KeyBinding> KeyMap::keybindings()
{
    return keys;
}

TextCommand KeyMap::commandfor(const QKeyEvent *event)
{
    if (ismodifier(event->key()))
        return TextCommand::None;
    const auto matching = std::find_if(standard.begin(), standard.end(),
                                       [event](const StandardBinding &binding) { return event->matches(binding.key); });
    if (matching != standard.end())
        return matching->command;
    const auto pressed = std::find_if(keys.begin(), keys.end(), [event](const KeyBinding &binding) {
        return event->key() == binding.key && !(event->modifiers() & binding.forbidden);
    });
    return pressed != keys.end() ? pressed->command : TextCommand::None;
}

// Printable characters, private-use characters and surrogate pairs, unless Ctrl or Ctrl+Shift is
// held (AltGr, which some systems send as Ctrl+Alt, still types), and format characters such as
// ZWNJ, ZWJ and the direction marks with any modifier, since some layouts type them with
// Ctrl+Shift. Control characters are never text; Tab and Enter are keys of their own. This is
// QInputControl's rule.
bool KeyMap::typable(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse
        || (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

bool KeyMap::overrides(const QKeyEvent *event)
{
    const bool printable
        = typable(event) && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
    return printable || commandfor(event) != TextCommand::None;
}
