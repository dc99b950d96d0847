// The mime data of a document range, made lazily, and what each kind keeps when the text changes.
#include "view/textmimedata.h"
#include "document/utf8.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTimer>

#include <new>

using namespace Qt::StringLiterals;

RangeMimeData::RangeMimeData(TextDocument *source, qsizetype rangestart, qsizetype rangeend)
    : document(source)
    , from(rangestart)
    , to(rangeend)
{
    connect(document, &TextDocument::aboutToChange, this, [this] { beforechange(); });
}

QStringList RangeMimeData::formats() const
{
    return {u"text/plain"_s};
}

bool RangeMimeData::hasFormat(const QString &mimetype) const
{
    return mimetype == u"text/plain"_s;
}

void RangeMimeData::release()
{
    if (document)
        disconnect(document, nullptr, this, nullptr);
    document = nullptr;
}

// A program asking for more than the memory there is gets nothing, not a crash here.
QString RangeMimeData::maketext() const
{
    try {
        return document ? utf16of(document->buffer().utf8(from, to)) : QString();
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// Made once, for the first program that asks: the next requests cost only the sending.
QVariant PrimarySelection::retrieveData(const QString &mimetype, QMetaType) const
{
    if (mimetype != u"text/plain"_s)
        return {};
    if (document && text.isNull())
        text = maketext();
    return text;
}

void PrimarySelection::beforechange()
{
    if (to - from <= kept && text.isNull())
        text = maketext();
    else if (to - from > kept)
        text = QString();
    release();
    if (!text.isNull())
        return;
    QTimer::singleShot(0, this, [this] {
        QClipboard *clipboard = QGuiApplication::clipboard();
        if (clipboard->mimeData(QClipboard::Selection) == this)
            clipboard->clear(QClipboard::Selection);
    });
}

QVariant DraggedText::retrieveData(const QString &mimetype, QMetaType) const
{
    if (mimetype != u"text/plain"_s)
        return {};
    if (made.isNull())
        made = maketext();
    return made;
}

void DraggedText::beforechange()
{
    if (made.isNull())
        made = maketext();
    release();
}
