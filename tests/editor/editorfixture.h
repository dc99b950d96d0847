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
    {}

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

// The text area is a TextView: UTF-8 bytes inside, UTF-16 offsets here.
#include "document/utf8.h"
#include "view/textview.h"

namespace textareawidget {

inline TextView *of(const TextAreaHandle &handle)
{
    return qobject_cast<TextView *>(handle.txtarea());
}

}  // namespace textareawidget

inline QString TextAreaHandle::text() const
{
    return utf16of(textareawidget::of(*this)->buffer().utf8());
}

inline void TextAreaHandle::settext(const QString &text)
{
    textareawidget::of(*this)->setbuffer(TextBuffer(text.toUtf8()));
}

inline int TextAreaHandle::length() const
{
    return int(textareawidget::of(*this)->buffer().utf16size());
}

inline int TextAreaHandle::cursor() const
{
    const TextView *view = textareawidget::of(*this);
    return int(view->buffer().toutf16(view->caret()));
}

inline int TextAreaHandle::anchor() const
{
    const TextView *view = textareawidget::of(*this);
    return int(view->buffer().toutf16(view->anchor()));
}

inline void TextAreaHandle::setcursor(int position)
{
    select(position, position);
}

inline void TextAreaHandle::select(int anchor, int position)
{
    TextView *view = textareawidget::of(*this);
    view->setselection(view->buffer().fromutf16(anchor), view->buffer().fromutf16(position));
}

inline bool TextAreaHandle::editable() const
{
    return !textareawidget::of(*this)->isreadonly();
}
