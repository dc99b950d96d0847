// Text with its caret and anchor marked in it, as the rows of the view's tests write it: "|" at
// the caret and, when something is selected, "^" at the anchor. Offsets are UTF-16 units; the
// text view counts bytes of UTF-8, and the two conversions here go between them.
#pragma once

#include <QByteArray>
#include <QString>

struct Marked
{
    QString text = {};
    int anchor = 0;
    int caret = 0;
};

inline Marked parse(const QString &marked)
{
    const int caret = int(marked.indexOf(u'|'));
    const int from = int(marked.indexOf(u'^'));
    QString text = marked;
    text.remove(u'|').remove(u'^');
    if (from < 0)
        return {text, caret, caret};
    return from < caret ? Marked{text, from, caret - 1} : Marked{text, from - 1, caret};
}

inline QString mark(QString text, int anchor, int caret)
{
    if (anchor > caret)
        text.insert(anchor, u'^');
    text.insert(caret, u'|');
    if (anchor < caret)
        text.insert(anchor, u'^');
    return text;
}

// The bytes of UTF-8 before the first units of text.
inline qsizetype bytesbefore(const QString &text, int units)
{
    return text.left(units).toUtf8().size();
}

// The UTF-16 units before offset of bytes.
inline int utf16before(const QByteArray &bytes, qsizetype offset)
{
    return int(QString::fromUtf8(bytes.left(offset)).size());
}
