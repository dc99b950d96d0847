// A TextEditor on its own main window, with scripted dialogs and handles on what the user sees.
#pragma once

#include "scriptedprompts.h"
#include "text_editor.h"

#include <QLabel>
#include <QMainWindow>
#include <QPlainTextEdit>

struct EditorFixture
{
    QMainWindow root;
    ScriptedPrompts prompts;
    TextEditor editor{&root, prompts};

    QPlainTextEdit *txtarea() const { return root.findChild<QPlainTextEdit *>(QStringLiteral("txtarea")); }
    QLabel *titlebar() const { return root.findChild<QLabel *>(QStringLiteral("titlebar")); }
    QString text() const { return txtarea()->toPlainText(); }
    QString status() const { return titlebar()->text(); }
    QString title() const { return root.windowTitle(); }
    bool editable() const { return !txtarea()->isReadOnly(); }
};
