// A document: its text and the signals that tell views and the primary selection of changes.
#include "document/textdocument.h"

TextDocument::TextDocument(QObject *parent)
    : QObject(parent)
{}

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
    change.firstline = buffer.lineat(from);
    change.removedlines = buffer.lineat(to) - change.firstline;
    change.unitsbefore = buffer.utf16size();
    const qsizetype linesbefore = buffer.linecount();
    emit aboutToChange(from, to);
    if (!buffer.replace(from, to, utf8))
        return false;
    change.addedlines = buffer.linecount() - linesbefore + change.removedlines;
    emit changed(change);
    return true;
}

UnitChange unitsof(const TextChange &change, const TextBuffer &after)
{
    UnitChange units;
    units.from = after.toutf16(change.from);
    units.inserted = after.toutf16(change.from + change.inserted) - units.from;
    units.removed = change.unitsbefore - after.utf16size() + units.inserted;
    return units;
}
