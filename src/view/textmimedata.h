// The mime data of a range of a document: the X11 primary selection and the text of a drag. Each
// makes its text only when a program asks for it, and decides what to keep just before the
// document changes.
#pragma once

#include "document/textdocument.h"

#include <QMimeData>
#include <QPointer>

// The text of a range of a document, made only when a program asks for it: selecting or dragging
// all of a large file must not copy it. It refers to the document, not to a view, so that it stays
// valid whatever the view shows.
class RangeMimeData : public QMimeData
{
public:
    RangeMimeData(TextDocument *source, qsizetype rangestart, qsizetype rangeend);

    QStringList formats() const override;
    bool hasFormat(const QString &mimetype) const override;

    // The range is no longer followed.
    void release();

protected:
    virtual void beforechange() = 0;
    // The range's text; a null string when the document is gone or the memory for it cannot be had.
    QString maketext() const;

    QPointer<TextDocument> document;
    qsizetype from;
    qsizetype to;
};

// The X11 primary selection. Before the document changes, a small selection keeps its text, which
// stays the primary selection until another one is made; a large one is given up.
class PrimarySelection final : public RangeMimeData
{
public:
    using RangeMimeData::RangeMimeData;

    // A selection up to this size is offered as the primary selection. Other programs ask for it
    // often (a clipboard manager all the time), and the window makes its text for them: a larger
    // one would hold up every key while it is made, and take twice its size to hold.
    static constexpr qsizetype offered = 4 * 1024 * 1024;
    // A primary selection up to this size keeps its text when the text changes under it; a larger
    // one is given up instead, so that replacing a huge selection costs no more than the edit.
    static constexpr qsizetype kept = 1024 * 1024;

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType) const override;
    void beforechange() override;

private:
    mutable QString text;
};

// The text of a drag: the text that was selected when the drag began. Another program may ask for
// it only after the drag has ended here, when a move has taken the text out of the document: before
// the document changes, the text is made if it has not been. A drop in the view itself moves the
// bytes without it, and releases it first.
class DraggedText final : public RangeMimeData
{
public:
    using RangeMimeData::RangeMimeData;

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType) const override;
    void beforechange() override;

private:
    mutable QString made;
};
