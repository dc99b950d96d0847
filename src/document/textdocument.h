// A document: the text that a view shows, and the one way to change it. Views show a document
// without owning it, so the editor can show a help document and then its user's text again by
// handing the view another document, and whatever still refers to the user's text (the primary
// selection another program may ask for) refers to a document that is still there.
#pragma once

#include "document/textbuffer.h"

#include <QObject>

// What an edit did, in bytes and lines.
struct TextChange
{
    qsizetype from = 0;
    qsizetype removed = 0;  // bytes [from, from + removed) were replaced
    qsizetype inserted = 0;  // by as many bytes
    qsizetype firstline = 0;  // the line that held from
    qsizetype removedlines = 0;  // line breaks removed
    qsizetype addedlines = 0;  // line breaks inserted
    qsizetype utf16before = 0;  // the UTF-16 units of the whole text before it
};

// The same edit in the UTF-16 offsets that screen readers count: [from, from + removed) became
// [from, from + inserted).
struct Utf16Change
{
    qsizetype from = 0;
    qsizetype removed = 0;
    qsizetype inserted = 0;
};

// Found in the text after the change, and only by whoever listens for them: counting UTF-16 units scans
// text, and every key would pay for it.
Utf16Change inutf16(const TextChange &change, const TextBuffer &after);

class TextDocument : public QObject
{
    Q_OBJECT

public:
    explicit TextDocument(QObject *parent = nullptr);

    const TextBuffer &buffer() const { return contents; }
    // Replaces the whole text.
    void setbuffer(TextBuffer text);
    // Replaces [from, to) with valid UTF-8 that holds no CR; false, changing nothing, when the
    // memory cannot be had or the text would grow past what a document can hold.
    bool replace(qsizetype from, qsizetype to, QByteArrayView utf8);
    // Gets memory ready for the edits to come, a few milliseconds at a time in idle time; true
    // while more is left to do.
    bool prepare() { return contents.prepare(); }

signals:
    // Before [from, to) is replaced: the last moment its bytes can be read.
    void aboutToChange(qsizetype from, qsizetype to);
    void changed(const TextChange &change);
    // The whole text was replaced.
    void reset();

private:
    TextBuffer contents;
};
