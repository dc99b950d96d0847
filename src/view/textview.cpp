// The text area: keys, mouse, clipboard and input methods, and painting what the layout engine lays
// out.
#include "textview.h"
#include "utf8.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTimer>

#include <algorithm>
#include <new>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal margin = 4;                  // around the text, as in Qt's own text widgets
constexpr qsizetype surroundingreach = 4096; // bytes an input method sees on either side of the caret
constexpr int dragscrollperiod = 50;
// A primary selection up to this size keeps its text when the text changes under it; a larger one
// is given up instead, so that replacing a huge selection costs no more than the edit.
constexpr qsizetype primarykept = 1024 * 1024;
// A selection up to this size is offered as the primary selection. Other programs ask for it often
// (a clipboard manager all the time), and the window makes its text for them: a larger one would
// hold up every key while it is made, and take twice its size to hold.
constexpr qsizetype primaryoffered = 4 * 1024 * 1024;
// The bytes the gap moves toward the caret at a time in idle time: a few milliseconds of memmove.
constexpr qsizetype approachslice = 4 * 1024 * 1024;

// Text as the buffer holds it: LF as the only line break, and valid UTF-8 (a lone surrogate, which
// UTF-8 cannot hold, becomes U+FFFD). A large paste is read, not copied, unless it needs mending.
QByteArray buffertext(const QString &typed)
{
    QString text = typed;
    if (text.contains(u'\r')) {
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
    }
    const QChar *units = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!units[i].isSurrogate())
            continue;
        if (units[i].isHighSurrogate() && i + 1 < text.size() && units[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
        units = text.constData();
    }
    return text.toUtf8();
}

}  // namespace

// The text of a range of a document, made only when a program asks for it: selecting or dragging
// all of a large file must not copy it. It refers to the document, not to a view, so that it stays
// valid whatever the view shows; just before the document changes, each kind decides what to keep.
class TextView::LazyText : public QMimeData
{
public:
    LazyText(TextDocument *source, qsizetype rangestart, qsizetype rangeend)
        : document(source)
        , from(rangestart)
        , to(rangeend)
    {
        connect(document, &TextDocument::aboutToChange, this, [this] { beforechange(); });
    }

    QStringList formats() const override { return {u"text/plain"_s}; }
    bool hasFormat(const QString &mimetype) const override { return mimetype == u"text/plain"_s; }

    // The range is no longer followed.
    void release()
    {
        if (document)
            disconnect(document, nullptr, this, nullptr);
        document = nullptr;
    }

protected:
    virtual void beforechange() = 0;

    // The range's text; a null string when the document is gone or the memory for it cannot be had
    // (a program asking for more than that gets nothing, not a crash here).
    QString maketext() const
    {
        try {
            return document ? utf16of(document->text().bytes(from, to)) : QString();
        } catch (const std::bad_alloc &) {
            return {};
        }
    }

    QPointer<TextDocument> document;
    qsizetype from;
    qsizetype to;
};

// The X11 primary selection. Before the document changes, a small selection keeps its text, which
// stays the primary selection until another one is made; a large one is given up.
class TextView::PrimarySelection final : public LazyText
{
public:
    using LazyText::LazyText;

protected:
    // Made once, for the first program that asks: the next requests cost only the sending.
    QVariant retrieveData(const QString &mimetype, QMetaType) const override
    {
        if (mimetype != u"text/plain"_s)
            return {};
        if (document && kept.isNull())
            kept = maketext();
        return kept;
    }

    void beforechange() override
    {
        if (to - from <= primarykept && kept.isNull())
            kept = maketext();
        else if (to - from > primarykept)
            kept = QString();
        release();
        if (!kept.isNull())
            return;
        QTimer::singleShot(0, this, [this] {
            QClipboard *clipboard = QGuiApplication::clipboard();
            if (clipboard->mimeData(QClipboard::Selection) == this)
                clipboard->clear(QClipboard::Selection);
        });
    }

private:
    mutable QString kept;
};

// The text of a drag: the text that was selected when the drag began. Another program may ask for
// it only after the drag has ended here, when a move has taken the text out of the document: before
// the document changes, the text is made if it has not been. A drop in the view itself moves the
// bytes without it, and releases it first.
class TextView::DraggedText final : public LazyText
{
public:
    using LazyText::LazyText;

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType) const override
    {
        if (mimetype != u"text/plain"_s)
            return {};
        if (made.isNull())
            made = maketext();
        return made;
    }

    void beforechange() override
    {
        if (made.isNull())
            made = maketext();
        release();
    }

private:
    mutable QString made;
};

TextView::TextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAcceptDrops(true);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, &TextView::scrollbaraction);
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] { restartblink(); });
    engine.setfont(font());
    setdocument(&owndocument);
}

TextView::~TextView()
{
    disconnect(changingconnection);
    disconnect(changedconnection);
    disconnect(resetconnection);
    disconnect(destroyedconnection);
}

void TextView::setdocument(TextDocument *document)
{
    if (!document)
        document = &owndocument;
    disconnect(changingconnection);
    disconnect(changedconnection);
    disconnect(resetconnection);
    disconnect(destroyedconnection);
    shown = document;
    changingconnection = connect(document, &TextDocument::aboutToChange, this, [this](qsizetype from, qsizetype to) {
        emit aboutToEdit(text().toutf16(from), text().toutf16(to));
    });
    changedconnection = connect(document, &TextDocument::changed, this, &TextView::documentchanged);
    resetconnection = connect(document, &TextDocument::reset, this, &TextView::documentreset);
    if (document != &owndocument)
        destroyedconnection = connect(document, &QObject::destroyed, this, [this] { setdocument(&owndocument); });
    showdocument();
}

void TextView::settext(TextBuffer text)
{
    shown->settext(std::move(text));
}

void TextView::documentreset()
{
    showdocument();
}

// The whole text is new: the caret goes to the start and the view to the top.
void TextView::showdocument()
{
    engine.settext(&shown->text());
    engine.setsize(viewport()->width() - 2 * margin, viewport()->height() - 2 * margin);
    position = anchorat = 0;
    desiredx = -1;
    syncscrollbar();
    viewport()->update();
    updateMicroFocus();
    emit textreplaced();
}

// An edit by this view or any other: the caret and the anchor stay with the text around them.
void TextView::documentchanged(const TextChange &change)
{
    const auto follow = [&change](qsizetype offset) {
        if (offset >= change.from + change.removed)
            return offset + change.inserted - change.removed;
        return std::min(offset, change.from);
    };
    position = follow(position);
    anchorat = follow(anchorat);
    engine.edited(change);
    syncscrollbar();
    viewport()->update();
    emit edited(change.unitfrom, change.unitsremoved, change.unitsinserted);
}

void TextView::setreadonly(bool on)
{
    if (readonly == on)
        return;
    readonly = on;
    // Read-only text takes no edit to get ready for, and a save may be writing its bytes.
    if (on)
        approaching.stop();
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    viewport()->update();
    emit readonlychanged(on);
}

QByteArray TextView::selectedtext() const
{
    return text().bytes(std::min(position, anchorat), std::max(position, anchorat));
}

void TextView::setselection(qsizetype anchor, qsizetype caret)
{
    anchorat = text().characterstart(anchor);
    moveto(text().characterstart(caret), true);
}

void TextView::selectall()
{
    anchorat = 0;
    moveto(text().size(), true);
}

void TextView::cut()
{
    if (readonly || !hasselection())
        return;
    copy();
    deleteselection();
}

void TextView::copy()
{
    if (!hasselection())
        return;
    try {
        QGuiApplication::clipboard()->setText(utf16of(selectedtext()));
    } catch (const std::bad_alloc &) {
        emit failed(tr("There is not enough memory to copy the selection."));
    }
}

void TextView::paste()
{
    pasteinto(QGuiApplication::clipboard()->mimeData());
}

void TextView::pasteinto(const QMimeData *mime)
{
    if (!readonly && mime && mime->hasText())
        typetext(mime->text());
}

void TextView::deleteselection()
{
    if (!readonly && hasselection())
        erase(std::min(position, anchorat), std::max(position, anchorat));
}

void TextView::typetext(const QString &typed)
{
    if (readonly)
        return;
    replace(std::min(position, anchorat), std::max(position, anchorat), typed);
}

bool TextView::replace(qsizetype from, qsizetype to, const QString &replacement)
{
    QByteArray utf8;
    try {
        utf8 = buffertext(replacement);
    } catch (const std::bad_alloc &) {
        emit failed(tr("There is not enough memory for this edit; the text is as it was."));
        return false;
    }
    if (!apply(from, to, utf8))
        return false;
    anchorat = from + utf8.size();
    moveto(anchorat, false);
    return true;
}

void TextView::erase(qsizetype from, qsizetype to)
{
    if (from == to || !apply(from, to, {}))
        return;
    anchorat = from;
    moveto(from, false);
}

bool TextView::apply(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    if (shown->replace(from, to, utf8))
        return true;
    emit failed(tr("There is not enough memory for this edit, or the text would grow past the %1 bytes a document "
                   "can hold; the text is as it was.").arg(TextBuffer::maxsize));
    return false;
}

void TextView::scrolled()
{
    syncscrollbar();
    viewport()->update();
}

// The bar shows the engine's value in rows, scaled down when there are more than an int can count.
void TextView::syncscrollbar()
{
    const qint64 maximum = engine.maximum();
    const qint64 scale = maximum / (1 << 30) + 1;
    QScrollBar *bar = verticalScrollBar();
    const QSignalBlocker quiet(bar);
    bar->setRange(0, int(maximum / scale));
    bar->setPageStep(int(std::max<qint64>(1, engine.pagerows() / scale)));
    bar->setValue(int(engine.value() == maximum ? maximum / scale : engine.value() / scale));
}

// Arrows and pages of the bar scroll by rows from where the view is; the engine then tells the
// bar where that is, so that the value triggerAction sets is already the bar's own.
void TextView::scrollbaraction(int action)
{
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        engine.scrollrows(1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        engine.scrollrows(-1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        engine.scrollrows(engine.pagerows());
        break;
    case QAbstractSlider::SliderPageStepSub:
        engine.scrollrows(-engine.pagerows());
        break;
    default:
        return;
    }
    viewport()->update();
    syncscrollbar();
    verticalScrollBar()->setSliderPosition(verticalScrollBar()->value());
}

// The thumb dragged or the bar set from outside: a jump to the row the value estimates.
void TextView::scrollContentsBy(int, int)
{
    const qint64 maximum = engine.maximum();
    const qint64 scale = maximum / (1 << 30) + 1;
    const int value = verticalScrollBar()->value();
    const int shownvalue = int(engine.value() == maximum ? maximum / scale : engine.value() / scale);
    if (value == shownvalue)
        return;
    engine.scrollto(value == verticalScrollBar()->maximum() ? maximum : qint64(value) * scale);
    scrolled();
}

void TextView::scrollrows(qint64 rows)
{
    engine.scrollrows(rows);
    scrolled();
}

void TextView::ensurevisible(qsizetype offset)
{
    engine.ensurevisible(offset);
    scrolled();
}

void TextView::showcaret()
{
    ensurevisible(position);
}

QPointF TextView::contentpoint(QPointF viewportpoint) const
{
    return viewportpoint - QPointF(margin, margin);
}

QRectF TextView::caretrect(qsizetype offset)
{
    const QRectF rect = engine.caretrect(offset);
    return rect.isNull() ? rect : rect.translated(margin, margin);
}

qsizetype TextView::offsetat(QPointF point)
{
    return engine.offsetat(contentpoint(point));
}

std::pair<qsizetype, qsizetype> TextView::visualline(qsizetype offset)
{
    const Row row = engine.rowat(offset);
    const Layout &layout = engine.layout(row.unit);
    const QTextLine line = layout.layout.lineAt(row.line);
    return {layout.offset(line.textStart()), layout.offset(line.textStart() + line.textLength())};
}

void TextView::paintEvent(QPaintEvent *event)
{
    engine.trim();
    QPainter painter(viewport());
    // The top margin stays clear: a row scrolled above the top shows nothing of itself there.
    const QRect clip = event->rect() & viewport()->rect().adjusted(0, int(margin), 0, 0);
    painter.setClipRect(clip);
    const qsizetype selectionstart = std::min(position, anchorat);
    const qsizetype selectionend = std::max(position, anchorat);
    const bool active = hasFocus();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    QTextCharFormat selected;
    selected.setBackground(palette().brush(group, QPalette::Highlight));
    selected.setForeground(palette().brush(group, QPalette::HighlightedText));
    const Unit caretunit = engine.unitat(position);
    const bool dropshown = dropat >= 0 && dropat <= text().size();
    const Unit dropunit = dropshown ? engine.unitat(dropat) : Unit{};
    painter.setPen(palette().color(QPalette::Text));

    const Row top = engine.top();
    qreal y = margin - engine.line(top).y();
    for (Row row{top.unit, 0}; y < viewport()->height();) {
        const Layout &layout = engine.layout(row.unit);
        QList<QTextLayout::FormatRange> selections;
        if (selectionstart < layout.end && selectionend > layout.start) {
            const int from = layout.index(std::max(selectionstart, layout.start));
            const int to = layout.index(std::min(selectionend, layout.end));
            selections.append({from, to - from, selected});
        }
        const QPointF origin(margin, y);
        layout.layout.draw(&painter, origin, selections, clip);
        // A selected line break shows as a space's width after the line, as in Qt's own widgets,
        // so that a selected empty line shows too.
        if (selectionstart <= layout.end && selectionend > layout.end && layout.end < text().size()
            && text().at(layout.end) == '\n')
            paintselectedbreak(painter, layout, layout.layout.lineAt(layout.layout.lineCount() - 1), origin,
                               selected.background());
        if (row.unit == caretunit && caretshown && active) {
            const int index = layout.index(position) + (engine.haspreedit() ? preeditcaret : 0);
            layout.layout.drawCursor(&painter, origin, index, 1);
        }
        // Where a drag would drop shows as a caret that does not blink, with or without the focus.
        if (dropshown && row.unit == dropunit)
            layout.layout.drawCursor(&painter, origin, layout.index(dropat), 1);
        y += layout.height;
        row.line = layout.layout.lineCount() - 1;
        if (!engine.nextrow(row))
            break;
    }
}

void TextView::paintselectedbreak(QPainter &painter, const Layout &layout, const QTextLine &line, QPointF origin,
                                  const QBrush &highlight)
{
    const qreal space = QFontMetricsF(font()).horizontalAdvance(u' ');
    const bool righttoleft = layout.layout.textOption().textDirection() == Qt::RightToLeft;
    const qreal x = righttoleft ? line.x() + line.width() - line.naturalTextWidth() - space
                                : line.x() + line.naturalTextWidth();
    painter.fillRect(QRectF(origin.x() + x, origin.y() + line.y(), space, line.height()), highlight);
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    engine.setsize(viewport()->width() - 2 * margin, viewport()->height() - 2 * margin);
    syncscrollbar();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        engine.setfont(font());
        syncscrollbar();
    }
}

void TextView::moveto(qsizetype offset, bool select, bool keepcolumn)
{
    // Only Up, Down and the page keys keep the column they started from; any other move, by key,
    // mouse or edit, starts a new one.
    if (!keepcolumn)
        desiredx = -1;
    position = offset;
    if (!select)
        anchorat = offset;
    showcaret();
    restartblink();
    viewport()->update();
    updateMicroFocus();
    if (select && hasselection())
        setprimary();
    if (!readonly)
        approaching.start(0, this);
    emit caretmoved();
}

namespace {

bool righttoleft(const QTextLayout &layout)
{
    return layout.textOption().textDirection() == Qt::RightToLeft;
}

// Keys that only change what other keys do: pressed on their own they are no command.
bool ismodifier(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
    case Qt::Key_Kana_Lock:
    case Qt::Key_Kana_Shift:
    case Qt::Key_Eisu_Shift:
        return true;
    default:
        return false;
    }
}

// Whether a key's text is typed, by the rule of Qt's own text widgets (QInputControl): printable
// characters, private-use characters and surrogate pairs, unless Ctrl or Ctrl+Shift is held (AltGr,
// which some systems send as Ctrl+Alt, still types), and format characters such as ZWNJ, ZWJ and
// the direction marks with any modifier, since some layouts type them with Ctrl+Shift. Control
// characters are never text; Tab and Enter are keys of their own.
bool typable(const QKeyEvent *event)
{
    const QString text = event->text();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (first.category() == QChar::Other_Format)
        return true;
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
        return false;
    return first.isPrint() || first.category() == QChar::Other_PrivateUse
        || (first.isHighSurrogate() && text.size() > 1 && text.at(1).isLowSurrogate());
}

}  // namespace

qsizetype TextView::nextposition(qsizetype offset, QTextLayout::CursorMode mode)
{
    const Unit unit = engine.unitat(offset);
    const Layout &layout = engine.layout(unit);
    const int index = layout.index(offset);
    if (index < layout.string.size())
        return layout.offset(layout.layout.nextCursorPosition(index, mode));
    return unit.line + 1 < text().linecount() ? text().linestart(unit.line + 1) : offset;
}

qsizetype TextView::previousposition(qsizetype offset, QTextLayout::CursorMode mode)
{
    Unit unit = engine.unitat(offset);
    if (offset == engine.layout(unit).start) {
        if (unit.segment == 0)
            return unit.line > 0 ? text().lineend(unit.line - 1) : offset;
        --unit.segment;
    }
    const Layout &layout = engine.layout(unit);
    return layout.offset(layout.layout.previousCursorPosition(layout.index(offset), mode));
}

// Word boundaries can fall inside a cluster (a space followed by a combining mark or a skin tone):
// the caret goes on to the cluster's edge in the direction it moved.
qsizetype TextView::clusteredge(qsizetype offset, bool forward)
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const int index = layout.index(offset);
    if (LayoutEngine::atclusterboundary(layout.layout, index))
        return offset;
    return layout.offset(forward ? layout.layout.nextCursorPosition(index) : layout.layout.previousCursorPosition(index));
}

qsizetype TextView::visualmove(qsizetype offset, bool right)
{
    const Unit unit = engine.unitat(offset);
    const Layout &layout = engine.layout(unit);
    const QTextLayout &shaped = layout.layout;
    int index = layout.index(offset);
    // Each visual step may stop inside a cluster; the caret goes on to the first boundary. The count
    // only bounds the walk should Qt's steps ever go round in a circle.
    for (qsizetype steps = 0; steps <= layout.string.size(); ++steps) {
        const int moved = right ? shaped.rightCursorPosition(index) : shaped.leftCursorPosition(index);
        if (moved == index)
            break;
        index = moved;
        if (LayoutEngine::atclusterboundary(shaped, index))
            return layout.offset(index);
    }
    // At a visual end of the unit, which need not be a logical one in a line of mixed directions: on
    // to the next unit where the arrow points along the reading direction (Right in a left-to-right
    // line, Left in a right-to-left one), back to the unit before otherwise, as Qt's widgets do.
    if (right != righttoleft(shaped)) {
        if (unit.segment + 1 < engine.segments(unit.line))
            return layout.end;
        return unit.line + 1 < text().linecount() ? text().linestart(unit.line + 1) : offset;
    }
    if (unit.segment > 0)
        return previousposition(layout.start, QTextLayout::SkipCharacters);
    return unit.line > 0 ? text().lineend(unit.line - 1) : offset;
}

qreal TextView::xof(qsizetype offset)
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const int index = layout.index(offset);
    return layout.layout.lineForTextPosition(index).cursorToX(index);
}

qsizetype TextView::verticalmove(qsizetype offset, int rows)
{
    if (desiredx < 0)
        desiredx = xof(offset);
    Row row = engine.rowat(offset);
    for (; rows > 0; --rows) {
        if (!engine.nextrow(row))
            return text().size();
    }
    for (; rows < 0; ++rows) {
        if (!engine.previousrow(row))
            return 0;
    }
    const Layout &layout = engine.layout(row.unit);
    return layout.offset(LayoutEngine::cursorat(layout.layout, layout.layout.lineAt(row.line), desiredx));
}

qsizetype TextView::rowstart(qsizetype offset)
{
    return visualline(offset).first;
}

qsizetype TextView::rowend(qsizetype offset)
{
    const Row row = engine.rowat(offset);
    const Layout &layout = engine.layout(row.unit);
    const QTextLine line = layout.layout.lineAt(row.line);
    int end = line.textStart() + line.textLength();
    // A row wrapped at a space ends before it, so that End stays on the row. Any other wrapped row,
    // a word broken because it is wider than the view or a break after a hyphen or between
    // ideographs, ends after its last character, which is where the next row starts.
    const bool wrapped = row.line + 1 < layout.layout.lineCount() && end > line.textStart();
    if (wrapped && layout.string.at(end - 1).isSpace())
        end = layout.layout.previousCursorPosition(end);
    return layout.offset(end);
}

bool TextView::navigate(QKeyEvent *event)
{
    // Shift, Ctrl and the like pressed between two presses of Up or Down must keep the column.
    if (ismodifier(event->key()))
        return false;
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    const int page = engine.pagerows();
    const qsizetype from = position;

    if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::MoveToPreviousChar)) {
        const bool right = is(QKeySequence::MoveToNextChar);
        if (hasselection()) {
            // To the end of the selection the arrow points to: in a right-to-left line, Left goes
            // to the end that comes later in the text.
            const bool later = right != righttoleft(engine.layout(engine.unitat(from)).layout);
            moveto(later ? std::max(position, anchorat) : std::min(position, anchorat), false);
        } else {
            moveto(visualmove(from, right), false);
        }
    } else if (is(QKeySequence::SelectNextChar) || is(QKeySequence::SelectPreviousChar)) {
        moveto(visualmove(from, is(QKeySequence::SelectNextChar)), true);
    } else if (is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord)
               || is(QKeySequence::MoveToPreviousWord) || is(QKeySequence::SelectPreviousWord)) {
        // Ctrl+Right and Ctrl+Left point along the line as it shows: in a right-to-left line,
        // Ctrl+Left goes on to the next word, as in Qt's own widgets.
        const bool right = is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord);
        const bool select = is(QKeySequence::SelectNextWord) || is(QKeySequence::SelectPreviousWord);
        const bool onward = right != righttoleft(engine.layout(engine.unitat(from)).layout);
        const qsizetype word = onward ? nextposition(from, QTextLayout::SkipWords) : previousposition(from, QTextLayout::SkipWords);
        moveto(clusteredge(word, onward), select);
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::SelectStartOfLine)) {
        moveto(rowstart(from), is(QKeySequence::SelectStartOfLine));
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::SelectEndOfLine)) {
        moveto(rowend(from), is(QKeySequence::SelectEndOfLine));
    } else if (is(QKeySequence::MoveToStartOfBlock) || is(QKeySequence::SelectStartOfBlock)) {
        moveto(text().linestart(text().lineat(from)), is(QKeySequence::SelectStartOfBlock));
    } else if (is(QKeySequence::MoveToEndOfBlock) || is(QKeySequence::SelectEndOfBlock)) {
        moveto(text().lineend(text().lineat(from)), is(QKeySequence::SelectEndOfBlock));
    } else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument)) {
        moveto(0, is(QKeySequence::SelectStartOfDocument));
    } else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument)) {
        moveto(text().size(), is(QKeySequence::SelectEndOfDocument));
    } else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)) {
        moveto(verticalmove(from, 1), is(QKeySequence::SelectNextLine), true);
    } else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)) {
        moveto(verticalmove(from, -1), is(QKeySequence::SelectPreviousLine), true);
    } else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
        scrollrows(page);
        moveto(verticalmove(from, page), is(QKeySequence::SelectNextPage), true);
    } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
        scrollrows(-page);
        moveto(verticalmove(from, -page), is(QKeySequence::SelectPreviousPage), true);
    } else if (is(QKeySequence::Copy)) {
        copy();
    } else {
        return false;
    }
    return true;
}

bool TextView::edit(QKeyEvent *event)
{
    const auto is = [event](QKeySequence::StandardKey key) { return event->matches(key); };
    // There is no edit history: these keys are taken so that nothing else acts on them.
    if (is(QKeySequence::Undo) || is(QKeySequence::Redo))
        return true;
    const bool backspace = event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier);
    const bool deleting = backspace || is(QKeySequence::Delete) || is(QKeySequence::DeleteEndOfWord)
        || is(QKeySequence::DeleteStartOfWord) || is(QKeySequence::DeleteEndOfLine);
    if (is(QKeySequence::Cut)) {
        cut();
    } else if (is(QKeySequence::Paste)) {
        paste();
    } else if (readonly) {
        return false;
    } else if (deleting && hasselection()) {
        // Whatever a deleting key would take without a selection, with one it takes just that.
        deleteselection();
    } else if (backspace) {
        if (position > 0)
            erase(text().characterstart(position - 1), position);
    } else if (is(QKeySequence::Delete)) {
        erase(position, nextposition(position, QTextLayout::SkipCharacters));
    } else if (is(QKeySequence::DeleteEndOfWord)) {
        erase(position, nextposition(position, QTextLayout::SkipWords));
    } else if (is(QKeySequence::DeleteStartOfWord)) {
        erase(previousposition(position, QTextLayout::SkipWords), position);
    } else if (is(QKeySequence::DeleteEndOfLine)) {
        erase(position, text().lineend(text().lineat(position)));
    } else if (is(QKeySequence::InsertParagraphSeparator) || is(QKeySequence::InsertLineSeparator)) {
        typetext(u"\n"_s);
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        typetext(u"\t"_s);
    } else {
        return false;
    }
    return true;
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    if (navigate(event) || edit(event)) {
        event->accept();
        return;
    }
    if (typable(event) && !readonly) {
        typetext(event->text());
        event->accept();
        return;
    }
    event->ignore();
}

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Alt with a letter stays the menus' access key.
        const bool printable
            = typable(key) && !(key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier));
        const bool ours = key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
            || key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Delete)
            || key->matches(QKeySequence::DeleteStartOfWord) || key->matches(QKeySequence::DeleteEndOfWord)
            || key->matches(QKeySequence::MoveToStartOfDocument) || key->matches(QKeySequence::MoveToEndOfDocument)
            || key->matches(QKeySequence::SelectStartOfDocument) || key->matches(QKeySequence::SelectEndOfDocument)
            || key->matches(QKeySequence::MoveToNextWord) || key->matches(QKeySequence::MoveToPreviousWord)
            || key->matches(QKeySequence::SelectNextWord) || key->matches(QKeySequence::SelectPreviousWord)
            || key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
        if (printable || ours) {
            event->accept();
            return true;
        }
    }
    // Tab is a character to type here, not a way out of the text area.
    if (event->type() == QEvent::KeyPress && !readonly) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (readonly) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        qsizetype from = std::min(position, anchorat);
        qsizetype to = std::max(position, anchorat);
        if (event->replacementLength() > 0) {
            const qsizetype caretunit = text().toutf16(position);
            from = text().fromutf16(caretunit + event->replacementStart());
            to = text().fromutf16(caretunit + event->replacementStart() + event->replacementLength());
        }
        replace(from, to, event->commitString());
    }
    const QString preedit = event->preeditString();
    QList<QTextLayout::FormatRange> formats;
    preeditcaret = preedit.size();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditcaret = attribute.start;
        if (attribute.type == QInputMethodEvent::TextFormat && attribute.value.canConvert<QTextFormat>()) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                formats.append({attribute.start, attribute.length, format});
        }
    }
    engine.setpreedit(position, preedit, formats);
    showcaret();
    updateMicroFocus();
    event->accept();
}

std::pair<qsizetype, qsizetype> TextView::surrounding() const
{
    const qsizetype line = text().lineat(position);
    return {text().characterend(std::max(text().linestart(line), position - surroundingreach)),
            text().characterstart(std::min(text().lineend(line), position + surroundingreach))};
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return inputMethodQuery(query, {});
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    // Geometry lays text out, which fills the layout cache: a cache, not a change of state.
    auto *self = const_cast<TextView *>(this);
    const std::pair<qsizetype, qsizetype> window = surrounding();
    const qsizetype start = window.first;
    const qsizetype end = window.second;
    const auto unitsto = [this, start](qsizetype offset) { return text().toutf16(offset) - text().toutf16(start); };
    const int limit = argument.isValid() ? argument.toInt() : 1024;
    switch (query) {
    case Qt::ImEnabled:
        return !readonly;
    case Qt::ImReadOnly:
        return readonly;
    case Qt::ImHints:
        return int(inputMethodHints());
    case Qt::ImFont:
        return font();
    case Qt::ImCursorRectangle:
        return self->caretrect(position).translated(viewport()->pos()).toRect();
    case Qt::ImAnchorRectangle:
        return self->caretrect(anchorat).translated(viewport()->pos()).toRect();
    case Qt::ImCursorPosition:
        return unitsto(position);
    case Qt::ImAnchorPosition:
        return unitsto(std::clamp(anchorat, start, end));
    case Qt::ImAbsolutePosition:
        return text().toutf16(position);
    case Qt::ImSurroundingText:
        return utf16of(text().bytes(start, end));
    case Qt::ImCurrentSelection:
        return utf16of(text().bytes(std::clamp(std::min(position, anchorat), start, end),
                                              std::clamp(std::max(position, anchorat), start, end)));
    case Qt::ImTextBeforeCursor:
        return utf16of(text().bytes(start, position)).right(limit);
    case Qt::ImTextAfterCursor:
        return utf16of(text().bytes(position, end)).left(limit);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

namespace {

// The punctuation that a word move steps over as a run of its own, as QTextLayout takes it.
bool iswordseparator(QChar c)
{
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

}  // namespace

// The word under offset as Qt's text widgets take it on a double click: back to where Ctrl+Left
// would go from just past offset (so that a caret at a word's end keeps that word, not the space
// after it), then on over the word's letters, or over a run of punctuation. The same boundaries
// as the word moves, and like them out to the edges of the clusters they fall in.
std::pair<qsizetype, qsizetype> TextView::wordat(qsizetype offset)
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const QString &string = layout.string;
    const int length = int(string.size());
    int start = layout.index(offset);
    const bool afterlast = start == length && start > 0 && (string[start - 1].isSpace() || iswordseparator(string[start - 1]));
    if (start > 0 && !afterlast)
        start = layout.layout.previousCursorPosition(std::min(start + 1, length), QTextLayout::SkipWords);
    int end = start;
    if (end < length && iswordseparator(string[end])) {
        while (end < length && iswordseparator(string[end]))
            ++end;
    } else {
        while (end < length && !string[end].isSpace() && !iswordseparator(string[end]))
            ++end;
    }
    return {clusteredge(layout.offset(start), false), clusteredge(layout.offset(end), true)};
}

void TextView::selectat(QPointF point, bool extend)
{
    const qsizetype offset = offsetat(point);
    if (selecting == Selecting::Characters) {
        moveto(offset, extend);
        return;
    }
    std::pair<qsizetype, qsizetype> piece = wordat(offset);
    if (selecting == Selecting::Lines) {
        const qsizetype line = text().lineat(offset);
        piece = {text().linestart(line), std::min(text().lineend(line) + 1, text().size())};
    }
    if (offset < selectedfirst.first) {
        anchorat = selectedfirst.second;
        moveto(piece.first, true);
    } else {
        anchorat = selectedfirst.first;
        moveto(std::max(piece.second, selectedfirst.second), true);
    }
}

// A click ends what an input method is composing: its text goes in where it was composed, before
// the click moves the caret, as in Qt's own text widgets.
void TextView::commitpreedit()
{
    if (engine.haspreedit())
        QGuiApplication::inputMethod()->commit();
    // An input method that does not answer leaves nothing composed behind the caret.
    if (engine.haspreedit()) {
        engine.setpreedit(position, {}, {});
        viewport()->update();
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    commitpreedit();
    const QPointF point = event->position();
    if (event->button() == Qt::MiddleButton) {
        if (!readonly && QGuiApplication::clipboard()->supportsSelection()) {
            moveto(offsetat(point), false);
            pasteinto(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
        }
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    mightdrag = false;
    dragging = true;
    const bool thirdclick = tripleclick.isActive()
        && (event->position().toPoint() - doubleclickpoint).manhattanLength() < QApplication::startDragDistance();
    tripleclick.stop();
    if (thirdclick) {
        selecting = Selecting::Lines;
        const qsizetype line = text().lineat(offsetat(point));
        selectedfirst = {text().linestart(line), std::min(text().lineend(line) + 1, text().size())};
        anchorat = selectedfirst.first;
        moveto(selectedfirst.second, true);
        return;
    }
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    // On the selection, the button may start a drag of it; where it comes up unmoved, it places the caret.
    if (!extend && overselection(point)) {
        dragging = false;
        mightdrag = true;
        pressedat = point.toPoint();
        return;
    }
    selecting = Selecting::Characters;
    selectat(point, extend);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    mightdrag = false;
    dragging = true;
    selecting = Selecting::Words;
    selectedfirst = wordat(offsetat(event->position()));
    anchorat = selectedfirst.first;
    moveto(selectedfirst.second, true);
    doubleclickpoint = event->position().toPoint();
    tripleclick.start(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this);
}

void TextView::mouseMoveEvent(QMouseEvent *event)
{
    if (mightdrag && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - pressedat).manhattanLength() > QApplication::startDragDistance())
            startdrag();
        return;
    }
    if (!dragging || !(event->buttons() & Qt::LeftButton))
        return;
    dragpoint = event->position().toPoint();
    if (viewport()->rect().contains(dragpoint))
        dragscroll.stop();
    else if (!dragscroll.isActive())
        dragscroll.start(dragscrollperiod, this);
    selectat(dragpoint, true);
}

void TextView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (mightdrag) {
        mightdrag = false;
        moveto(offsetat(event->position()), false);
        return;
    }
    dragging = false;
    dragscroll.stop();
    setprimary();
}

// Over selected text itself: the nearest position is in the selection, and the point is on its row's
// text, not past the end of a line or below the last one, where a press selects anew.
bool TextView::overselection(QPointF point)
{
    const qsizetype offset = offsetat(point);
    if (!hasselection() || offset < std::min(position, anchorat) || offset > std::max(position, anchorat))
        return false;
    const QRectF caret = caretrect(offset);
    const QRectF row = engine.line(engine.rowat(offset)).naturalTextRect().translated(margin, 0);
    return point.y() >= caret.top() && point.y() < caret.bottom() && point.x() >= row.left()
        && point.x() <= row.right();
}

void TextView::startdrag()
{
    mightdrag = false;
    const qsizetype from = std::min(position, anchorat);
    const qsizetype to = std::max(position, anchorat);
    const QPointer<TextDocument> dragged = shown;
    const QPointer<TextView> alive = this;
    auto text = std::make_unique<DraggedText>(shown.data(), from, to);
    outgoing = OutgoingDrag{from, to, text.get()};
    const QMetaObject::Connection watch = connect(shown.data(), &TextDocument::aboutToChange, this, [this] {
        outgoing->intact = false;
    });
    // In view mode the text can only be copied out.
    const Qt::DropActions actions = readonly ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction;
    const Qt::DropAction done = rundrag(std::move(text), actions, readonly ? Qt::CopyAction : Qt::MoveAction);
    if (!alive)
        return;
    disconnect(watch);
    const OutgoingDrag drag = *outgoing;
    outgoing.reset();
    // Moved to another program, the text leaves this one as a cut would take it, though that program
    // may not have asked for it yet (see DraggedText). Should the document have changed meanwhile,
    // the range may hold other text now: it is left, and nothing is lost.
    if (done == Qt::MoveAction && !drag.droppedhere && drag.intact && shown == dragged && !readonly)
        erase(drag.from, drag.to);
}

Qt::DropAction TextView::rundrag(std::unique_ptr<QMimeData> text, Qt::DropActions actions, Qt::DropAction preferred)
{
    auto *drag = new QDrag(viewport());  // Qt deletes it once the drop is done
    drag->setMimeData(text.release());
    return drag->exec(actions, preferred);
}

bool TextView::takesdrop(const QDropEvent *event) const
{
    return !readonly && event->mimeData() && event->mimeData()->hasText();
}

// The position a drop at this point goes to, or -1 inside the text this view is dragging, where a
// drop would put the text back where it is.
qsizetype TextView::droptarget(QPointF point)
{
    const qsizetype offset = offsetat(point);
    if (outgoing && offset > outgoing->from && offset < outgoing->to)
        return -1;
    return offset;
}

void TextView::showdrop(qsizetype offset)
{
    if (dropat == offset)
        return;
    dropat = offset;
    viewport()->update();
}

void TextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!takesdrop(event)) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    dragMoveEvent(event);
    // Entered over the dragged text itself, the drag is still welcome: moves elsewhere follow.
    event->accept();
}

void TextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!takesdrop(event)) {
        dropscroll.stop();
        showdrop(-1);
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
        return;
    }
    droppoint = event->position().toPoint();
    showdrop(droptarget(event->position()));
    if (dropedge() != 0 && !dropscroll.isActive())
        dropscroll.start(dragscrollperiod, this);
    if (dropat < 0) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    } else if (outgoing) {
        event->setDropAction(event->modifiers() & Qt::ControlModifier ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

void TextView::dragLeaveEvent(QDragLeaveEvent *)
{
    dropscroll.stop();
    showdrop(-1);
}

void TextView::dropEvent(QDropEvent *event)
{
    dropscroll.stop();
    showdrop(-1);
    const qsizetype offset = takesdrop(event) ? droptarget(event->position()) : -1;
    const bool copy = event->modifiers() & Qt::ControlModifier;
    if (offset < 0) {
        event->setDropAction(Qt::IgnoreAction);
        event->ignore();
    } else if (outgoing) {
        if (!dropdragged(offset, copy)) {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
            return;
        }
        event->setDropAction(copy ? Qt::CopyAction : Qt::MoveAction);
        event->accept();
    } else if (replace(offset, offset, event->mimeData()->text())) {
        event->acceptProposedAction();
    }
}

// The view's own drag dropped here: its text moves, or with Ctrl a copy of it goes, to the offset,
// and is selected there with the caret at its end. The text goes in before the original leaves, so
// that a failed insertion loses nothing.
bool TextView::dropdragged(qsizetype offset, bool copy)
{
    outgoing->droppedhere = true;
    if (outgoing->text)
        outgoing->text->release();
    // Changed under the drag, the range may hold other text now: nothing moves.
    if (!outgoing->intact)
        return false;
    const qsizetype from = outgoing->from;
    const qsizetype to = outgoing->to;
    if (!copy && offset >= from && offset <= to) {
        setselection(from, to);
        return true;
    }
    if (!apply(offset, offset, text().bytes(from, to)))
        return false;
    const qsizetype length = to - from;
    qsizetype start = offset;
    if (!copy) {
        if (offset < from)
            apply(from + length, to + length, {});
        else
            apply(from, to, {});
        if (offset > to)
            start -= length;
    }
    anchorat = start;
    moveto(start + length, true);
    return true;
}

// Near the top or bottom edge, a drag over the view scrolls it: -1 up, 1 down, 0 not at all.
int TextView::dropedge() const
{
    const int zone = std::min(viewport()->height() / 3, int(engine.rowheight()));
    if (droppoint.y() < zone)
        return -1;
    if (droppoint.y() >= viewport()->height() - zone)
        return 1;
    return 0;
}

void TextView::dropscrollstep()
{
    const int edge = dropedge();
    if (edge == 0) {
        dropscroll.stop();
        return;
    }
    scrollrows(edge);
    showdrop(droptarget(droppoint));
}

// Selecting past the top or bottom edge scrolls, faster the farther the pointer is.
void TextView::autoscroll()
{
    const int above = -dragpoint.y();
    const int below = dragpoint.y() - viewport()->height();
    const int lineheight = int(engine.rowheight());
    if (above > 0)
        scrollrows(-(1 + above / lineheight));
    else if (below > 0)
        scrollrows(1 + below / lineheight);
    const QPointF inside(std::clamp(dragpoint.x(), 0, viewport()->width()), std::clamp(dragpoint.y(), 0, viewport()->height() - 1));
    selectat(inside, true);
}

void TextView::setprimary()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!hasselection() || !clipboard->supportsSelection())
        return;
    const qsizetype from = std::min(position, anchorat);
    const qsizetype to = std::max(position, anchorat);
    // Too large to offer: a middle click elsewhere must not paste an older selection of ours instead.
    if (to - from > primaryoffered) {
        if (clipboard->ownsSelection())
            clipboard->clear(QClipboard::Selection);
        return;
    }
    clipboard->setMimeData(new PrimarySelection(shown, from, to), QClipboard::Selection);
}

void TextView::wheelEvent(QWheelEvent *event)
{
    // Touchpads and fine wheels send steps smaller than a row: what they add up to is kept, and
    // pixel steps, where the device gives them, are counted in rows of the font.
    qreal rows = 0;
    if (!event->pixelDelta().isNull())
        rows = -event->pixelDelta().y() / engine.rowheight();
    else
        rows = -event->angleDelta().y() * QApplication::wheelScrollLines() / 120.0;
    if (rows * wheelremainder < 0)
        wheelremainder = 0;
    wheelremainder += rows;
    const qint64 whole = qint64(wheelremainder);
    wheelremainder -= qreal(whole);
    if (whole != 0)
        scrollrows(whole);
    event->accept();
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const bool editable = !readonly;
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Each entry shows the key that does the same here; Select All has none (Ctrl+A saves as).
    const auto add = [&menu, this](const QString &label, void (TextView::*command)(), QKeySequence key, bool enabled) {
        QAction *action = menu.addAction(label, this, command);
        action->setShortcut(key);
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setEnabled(enabled);
    };
    add(tr("Cu&t"), &TextView::cut, QKeySequence::Cut, editable && hasselection());
    add(tr("&Copy"), &TextView::copy, QKeySequence::Copy, hasselection());
    add(tr("&Paste"), &TextView::paste, QKeySequence::Paste, editable && clipboard && clipboard->hasText());
    add(tr("&Delete"), &TextView::deleteselection, QKeySequence::Delete, editable && hasselection());
    menu.addSeparator();
    add(tr("Select &All"), &TextView::selectall, {}, !text().isempty());
    menu.exec(event->globalPos());
}

void TextView::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    restartblink();
    viewport()->update();
}

void TextView::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    blink.stop();
    viewport()->update();
}

void TextView::restartblink()
{
    caretshown = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash >= 2)
        blink.start(flash / 2, this);
    else
        blink.stop();
}

void TextView::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == blink.timerId()) {
        caretshown = !caretshown;
        viewport()->update();
    } else if (event->timerId() == dragscroll.timerId()) {
        autoscroll();
    } else if (event->timerId() == dropscroll.timerId()) {
        dropscrollstep();
    } else if (event->timerId() == tripleclick.timerId()) {
        tripleclick.stop();
    } else if (event->timerId() == approaching.timerId()) {
        if (readonly || shown->approach(position, approachslice))
            approaching.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
