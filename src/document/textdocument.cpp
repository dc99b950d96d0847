// A document: its text and the signals that tell views and the primary selection of changes.
#include "document/textdocument.h"

TextDocument::TextDocument(QObject *parent)
    : QObject(parent)
{}

void TextDocument::setbuffer(TextBuffer text)
{
    emit aboutToChange(0, contents.size());
    contents = std::move(text);
    emit reset();
}

bool TextDocument::replace(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    TextChange change;
    change.from = from;
    change.removed = to - from;
    change.inserted = utf8.size();
    // Counted before the replacement, while the breaks in the old range can still be found.
    change.firstline = contents.lineat(from);
    change.removedlines = contents.lineat(to) - change.firstline;
    change.utf16before = contents.utf16size();
    const qsizetype linesbefore = contents.linecount();
    emit aboutToChange(from, to);
    if (!contents.replace(from, to, utf8))
        return false;
    // The line count changes by breaks added minus breaks removed: 10 lines becoming 11 with 2
    // removed means 3 were added.
    change.addedlines = contents.linecount() - linesbefore + change.removedlines;
    emit changed(change);
    return true;
}

Utf16Change inutf16(const TextChange &change, const TextBuffer &after)
{
    Utf16Change counted;
    // Text before the edit is untouched, so this offset holds in the old text too.
    counted.from = after.toutf16(change.from);
    counted.inserted = after.toutf16(change.from + change.inserted) - counted.from;
    // Units before minus units after is removed minus inserted: 10 before, 12 after and 3 inserted
    // give 1 removed.
    counted.removed = change.utf16before - after.utf16size() + counted.inserted;
    return counted;
}
