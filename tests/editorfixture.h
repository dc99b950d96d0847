// A TextEditor on its own main window, with scripted dialogs and handles on what the user sees.
#pragma once

#include "scriptedprompts.h"
#include "text_editor.h"

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QWindow>

struct EditorFixture
{
    QMainWindow root;
    ScriptedPrompts prompts;
    TextEditor editor{&root, prompts};

    EditorFixture() { root.winId(); }  // a platform window, so that title() reads what is shown

    QPlainTextEdit *txtarea() const { return root.findChild<QPlainTextEdit *>(QStringLiteral("txtarea")); }
    QLabel *titlebar() const { return root.findChild<QLabel *>(QStringLiteral("titlebar")); }
    QString text() const { return txtarea()->toPlainText(); }
    QString status() const { return titlebar()->text(); }
    QString title() const { return root.windowHandle()->title(); }  // as the window manager shows it
    bool editable() const { return !txtarea()->isReadOnly(); }
};
