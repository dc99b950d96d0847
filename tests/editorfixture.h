// A TextEditor on its own main window, with scripted dialogs and handles on what the user sees.
//
// Tests and the benchmark reach the text area through TextAreaHandle only, in UTF-16 offsets with
// one unit per line break. The block at the end of this file is the one place that knows which
// widget the text area is; a new text area widget replaces that block and nothing else.
#pragma once

#include "scriptedprompts.h"
#include "text_editor.h"

#include <QAbstractScrollArea>
#include <QLabel>
#include <QMainWindow>
#include <QWindow>

#include <algorithm>

class TextAreaHandle
{
public:
    // The window whose text area this is; only its address is kept, so it may still be unbuilt.
    explicit TextAreaHandle(const QWidget *mainwindow)
        : window(mainwindow)
    {
    }

    // The text area, found by its object name: the widget that takes the keys.
    QWidget *txtarea() const { return window->findChild<QWidget *>(QStringLiteral("txtarea")); }
    // The part of the text area that takes the mouse.
    QWidget *viewport() const { return qobject_cast<QAbstractScrollArea *>(txtarea())->viewport(); }

    // Exactly what a save writes, before the final line feed is added: every character as it is,
    // '\n' for each line break.
    QString text() const;
    // Replaces the whole text; the caret goes to the start, with nothing selected.
    void settext(const QString &text);
    int length() const;  // text().size(), without building the text

    int cursor() const;  // the caret, as an offset into text()
    int anchor() const;  // where the selection starts from; cursor() when nothing is selected
    void setcursor(int position);  // the caret to position, with nothing selected
    void select(int anchor, int position);  // selects from anchor to position, the caret at position
    QString selectedtext() const
    {
        const int from = std::min(anchor(), cursor());
        return text().mid(from, std::max(anchor(), cursor()) - from);
    }

    bool editable() const;  // false: view mode, for a help document

private:
    const QWidget *window;
};

struct EditorFixture : TextAreaHandle
{
    QMainWindow root;
    ScriptedPrompts prompts;
    TextEditor editor{&root, prompts};

    EditorFixture()
        : TextAreaHandle(&root)
    {
        root.winId();  // a platform window, so that title() reads what is shown
    }

    QLabel *titlebar() const { return root.findChild<QLabel *>(QStringLiteral("titlebar")); }
    QString status() const { return titlebar()->text(); }
    QString title() const { return root.windowHandle()->title(); }  // as the window manager shows it
};

// Why today's text area widget fails a row of the guards in tst_textarea; nullptr when it passes it.
const char *textareaknownfault(const char *row);

// The text area is a QPlainTextEdit today: the swap to the new widget replaces from here to the end.
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <map>

namespace textareawidget {

inline QPlainTextEdit *of(const TextAreaHandle &handle)
{
    return qobject_cast<QPlainTextEdit *>(handle.txtarea());
}

}  // namespace textareawidget

inline QString TextAreaHandle::text() const
{
    // Like TextEditor::currenttext(): the raw text keeps no-break spaces and U+2028, and holds
    // U+2029 for the line breaks between blocks.
    return textareawidget::of(*this)->document()->toRawText().replace(QChar::ParagraphSeparator, u'\n');
}

inline void TextAreaHandle::settext(const QString &text)
{
    textareawidget::of(*this)->setPlainText(text);
}

inline int TextAreaHandle::length() const
{
    return textareawidget::of(*this)->document()->characterCount() - 1;
}

inline int TextAreaHandle::cursor() const
{
    return textareawidget::of(*this)->textCursor().position();
}

inline int TextAreaHandle::anchor() const
{
    return textareawidget::of(*this)->textCursor().anchor();
}

inline void TextAreaHandle::setcursor(int position)
{
    select(position, position);
}

inline void TextAreaHandle::select(int anchor, int position)
{
    QPlainTextEdit *area = textareawidget::of(*this);
    QTextCursor cursor = area->textCursor();
    cursor.setPosition(anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    area->setTextCursor(cursor);
}

inline bool TextAreaHandle::editable() const
{
    return !textareawidget::of(*this)->isReadOnly();
}

inline const char *textareaknownfault(const char *row)
{
    static const char *const nocaret = "QPlainTextEdit's read-only mode has no keyboard caret";
    static const char *const takescommits = "QPlainTextEdit's read-only mode takes input method commits";
    static const std::map<QByteArray, const char *> faults{
        {"Ctrl+C copies a no-break space as it is", "QPlainTextEdit copies no-break spaces as spaces"},
        {"view mode: Right moves the caret", nocaret},
        {"view mode: Left moves the caret", nocaret},
        {"view mode: Down moves the caret", nocaret},
        {"view mode: End moves the caret", nocaret},
        {"view mode: Ctrl+End moves the caret", nocaret},
        {"view mode: Shift+Right selects", nocaret},
        {"view mode: Shift+Down selects", nocaret},
        {"view mode: Shift+Right then Ctrl+C copies", nocaret},
        {"view mode: commit changes nothing", takescommits},
        {"view mode: commit over a selection changes nothing", takescommits},
        {"view mode: commit after a preedit changes nothing", takescommits},
    };
    const auto fault = faults.find(row);
    return fault == faults.end() ? nullptr : fault->second;
}
