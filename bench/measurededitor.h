// The editor under measurement: the real TextEditor in a shown window, with the file dialogs
// answered, and the keys and repaints every figure is timed by.
#pragma once

#include "editorfixture.h"
#include "text_editor.h"
#include "view/textview.h"
#include "watchedprogress.h"

#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

void idle();

// Answers the file dialogs with one path; nothing else is ever asked here. Long work shows the real
// progress dialog, which whileworking watches (WatchingPrompts).
class FixedPrompts final : public WatchingPrompts
{
public:
    explicit FixedPrompts(QString path)
        : answer(std::move(path))
    {}
    QString openpath(QWidget *, const QString &) override { return answer; }
    QString savepath(QWidget *, const QString &) override { return answer; }
    bool yesno(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void info(QWidget *, const QString &, const QString &) override {}
    bool offer(QWidget *, const QString &, const QString &, const QString &) override { return false; }

private:
    QString answer;
};

struct Editor : TextAreaHandle
{
    QMainWindow root;
    FixedPrompts prompts;
    TextEditor editor{&root, prompts};

    explicit Editor(const QString &path)
        : TextAreaHandle(&root)
        , prompts(path)
    {
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            qFatal("the editor window was never exposed");
        idle();
    }
    // A synchronous paint of the text area, then whatever events are still waiting.
    void settle() const
    {
        viewport()->repaint();
        idle();
    }
    void open()
    {
        editor.openfile();
        settle();
        if (view()->buffer().isempty())
            qFatal("the file did not open");
    }
    // In byte offsets, which reach past the 2^31 UTF-16 units of TextAreaHandle's.
    TextView *view() const { return textareawidget::of(*this); }
    QString status() const { return root.findChild<QLabel *>(QStringLiteral("titlebar"))->text(); }
};

// The entry of a table of ways to act on the editor that is called name; qFatal if none is.
template<typename Entry>
const Entry &called(const std::vector<Entry> &entries, const QString &name, const char *what)
{
    const auto found
        = std::find_if(entries.begin(), entries.end(), [&](const Entry &entry) { return entry.name == name; });
    if (found == entries.end())
        qFatal("no %s called %s", what, qPrintable(name));
    return *found;
}

void press(Editor &e, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
