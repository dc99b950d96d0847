// A document: its text and the signals that tell views and the primary selection of changes.
#include "textdocument.h"

TextDocument::TextDocument(QObject *parent)
    : QObject(parent)
{
}

void TextDocument::settext(TextBuffer text)
{
    emit aboutToChange(0, buffer.size());
    buffer = std::move(text);
    emit reset();
}

bool TextDocument::replace(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    TextChange change;
    change.from = from;
    change.removed = to - from;
    change.inserted = utf8.size();
    // Lines and UTF-16 offsets of the old range must be taken before the edit, while to still
    // refers to the old text.
    change.firstline = buffer.lineat(from);
    change.removedlines = buffer.lineat(to) - change.firstline;
    change.unitfrom = buffer.toutf16(from);
    change.unitsremoved = buffer.toutf16(to) - change.unitfrom;
    const qsizetype linesbefore = buffer.linecount();
    emit aboutToChange(from, to);
    // On failure listeners have already had aboutToChange, and no changed follows it.
    if (!buffer.replace(from, to, utf8))
        return false;
    // The line count changes by breaks added minus removed: 10 lines becoming 11 with 2 removed
    // gives 11 - 10 + 2 = 3.
    change.addedlines = buffer.linecount() - linesbefore + change.removedlines;
    // The text before from is untouched, so unitfrom still holds.
    change.unitsinserted = buffer.toutf16(from + utf8.size()) - change.unitfrom;
    emit changed(change);
    return true;
}
