// Every key that the text view's key table takes on this platform, for the tests that press them.
#pragma once

#include "view/keymap.h"

#include <QKeySequence>
#include <QList>

// Each binding of the table's standard keys, and the table's own keys alone and with each modifier
// they may have.
inline QList<QKeyCombination> tablekeys()
{
    QList<QKeyCombination> keys;
    for (const KeyMap::StandardBinding &binding : KeyMap::standardbindings()) {
        for (const QKeySequence &sequence : QKeySequence::keyBindings(binding.key))
            keys.append(sequence[0]);
    }
    const Qt::KeyboardModifiers modifiers[]
        = {Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier};
    for (const KeyMap::KeyBinding &binding : KeyMap::keybindings()) {
        for (const Qt::KeyboardModifiers modifier : modifiers) {
            if (!(modifier & binding.forbidden))
                keys.append(QKeyCombination(modifier, binding.key));
        }
    }
    return keys;
}

inline QString keyname(QKeyCombination combination)
{
    return QKeySequence(combination).toString(QKeySequence::PortableText);
}
