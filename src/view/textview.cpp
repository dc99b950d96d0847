// The text area's widget: Qt's events, each handed to the room that does its work, and what the
// screen, the scroll bar, the input method and the clipboard show of it afterwards.
#include "view/textview.h"
#include "document/utf8.h"
#include "view/caretmoves.h"
#include "view/keymap.h"
#include "view/textmimedata.h"
#include "view/textpainter.h"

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
#include <QTextLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype surroundingreach = 4096;  // bytes an input method sees on either side of the caret
constexpr int dragscrollperiod = 50;
constexpr qreal margin = TextPainter::margin;

}  // namespace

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
    connect(&commands, &TextCommands::caretmoved, this, &TextView::caretfollows);
    connect(&commands, &TextCommands::scrollrequested, this, &TextView::scrollrows);
    connect(&commands, &TextCommands::failed, this, &TextView::failed);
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
    commands.setdocument(document);
    changingconnection = connect(document, &TextDocument::aboutToChange, this, [this](qsizetype from, qsizetype to) {
        emit aboutToEdit(buffer().toutf16(from), buffer().toutf16(to));
    });
    changedconnection = connect(document, &TextDocument::changed, this, &TextView::documentchanged);
    resetconnection = connect(document, &TextDocument::reset, this, &TextView::showdocument);
    if (document != &owndocument)
        destroyedconnection = connect(document, &QObject::destroyed, this, [this] { setdocument(&owndocument); });
    showdocument();
}

void TextView::setbuffer(TextBuffer text)
{
    document()->setbuffer(std::move(text));
}

// The whole text is new: the caret goes to the start and the view to the top.
void TextView::showdocument()
{
    engine.newtext(&buffer());
    engine.setsize(viewport()->width() - 2 * margin, viewport()->height() - 2 * margin);
    commands.reset();
    syncscrollbar();
    viewport()->update();
    updateMicroFocus();
    emit textreplaced();
}

// An edit by this view or any other.
void TextView::documentchanged(const TextChange &change)
{
    commands.follow(change);
    preparing.start(0, this);
    engine.edited(change);
    syncscrollbar();
    viewport()->update();
    emit edited(change);
}

void TextView::setreadonly(bool on)
{
    if (isreadonly() == on)
        return;
    commands.setreadonly(on);
    // Read-only text takes no edit to get memory ready for, and a save may be writing its bytes.
    // Text made editable again (an Open ends so) waits, as any text shown, for the caret to move
    // or the text to change: a file only looked at holds no memory for edits.
    if (on)
        preparing.stop();
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    viewport()->update();
    emit readonlychanged(on);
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
    case QAbstractSlider::SliderSingleStepAdd: engine.scrollrows(1); break;
    case QAbstractSlider::SliderSingleStepSub: engine.scrollrows(-1); break;
    case QAbstractSlider::SliderPageStepAdd: engine.scrollrows(engine.pagerows()); break;
    case QAbstractSlider::SliderPageStepSub: engine.scrollrows(-engine.pagerows()); break;
    default: return;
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
    ensurevisible(caret());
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
    return CaretMoves(engine, buffer()).row(offset);
}

void TextView::paintEvent(QPaintEvent *event)
{
    engine.trim();
    QPainter painter(viewport());
    const bool active = hasFocus();
    const QPalette::ColorGroup group = active ? QPalette::Active : QPalette::Inactive;
    const TextPainter::Scene scene{
        .caret = caret(),
        .anchor = anchor(),
        .caretshown = caretshown && active,
        .preeditcaret = engine.haspreedit() ? preeditcaret : 0,
        .dropat = dropat,
        .highlight = palette().brush(group, QPalette::Highlight),
        .highlightedtext = palette().brush(group, QPalette::HighlightedText),
        .textcolor = palette().color(QPalette::Text),
        .font = font(),
        .area = viewport()->rect(),
        .exposed = event->rect(),
    };
    TextPainter(engine, buffer()).paint(painter, scene);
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

void TextView::caretfollows(bool extended)
{
    showcaret();
    restartblink();
    viewport()->update();
    updateMicroFocus();
    if (extended && hasselection())
        setprimary();
    if (!isreadonly())
        preparing.start(0, this);
    emit caretmoved();
}

void TextView::keyPressEvent(QKeyEvent *event)
{
    if (commands.run(KeyMap::commandfor(event))) {
        event->accept();
        return;
    }
    if (KeyMap::typable(event) && !isreadonly()) {
        typetext(event->text());
        event->accept();
        return;
    }
    event->ignore();
}

bool TextView::event(QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        if (KeyMap::overrides(static_cast<QKeyEvent *>(event))) {
            event->accept();
            return true;
        }
    }
    // Tab is a character to type here, not a way out of the text area; Shift+Tab still is one.
    if (event->type() == QEvent::KeyPress && !isreadonly()) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (KeyMap::commandfor(key) == TextCommand::Tab && !(key->modifiers() & Qt::ShiftModifier)) {
            keyPressEvent(key);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void TextView::inputMethodEvent(QInputMethodEvent *event)
{
    if (isreadonly()) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
        qsizetype from = commands.selectionstart();
        qsizetype to = commands.selectionend();
        if (event->replacementLength() > 0) {
            const qsizetype caretutf16 = buffer().toutf16(caret());
            from = buffer().fromutf16(caretutf16 + event->replacementStart());
            to = buffer().fromutf16(caretutf16 + event->replacementStart() + event->replacementLength());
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
    engine.setpreedit(caret(), preedit, formats);
    showcaret();
    updateMicroFocus();
    event->accept();
}

std::pair<qsizetype, qsizetype> TextView::surrounding() const
{
    const qsizetype position = caret();
    const qsizetype line = buffer().lineat(position);
    return {buffer().characterend(std::max(buffer().linestart(line), position - surroundingreach)),
            buffer().characterstart(std::min(buffer().lineend(line), position + surroundingreach))};
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    return inputMethodQuery(query, {});
}

// The argument by value, as Qt's own widgets take it: input methods call this by its signature.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const
{
    // Geometry lays text out, which fills the layout cache: a cache, not a change of state.
    auto *self = const_cast<TextView *>(this);
    const std::pair<qsizetype, qsizetype> window = surrounding();
    const qsizetype start = window.first;
    const qsizetype end = window.second;
    const auto utf16to = [this, start](qsizetype offset) { return buffer().toutf16(offset) - buffer().toutf16(start); };
    const qsizetype position = caret();
    const qsizetype anchorat = anchor();
    const int limit = argument.isValid() ? argument.toInt() : 1024;
    switch (query) {
    case Qt::ImEnabled: return !isreadonly();
    case Qt::ImReadOnly: return isreadonly();
    case Qt::ImHints: return int(inputMethodHints());
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle: return self->caretrect(position).translated(viewport()->pos()).toRect();
    case Qt::ImAnchorRectangle: return self->caretrect(anchorat).translated(viewport()->pos()).toRect();
    case Qt::ImCursorPosition: return utf16to(position);
    case Qt::ImAnchorPosition: return utf16to(std::clamp(anchorat, start, end));
    case Qt::ImAbsolutePosition: return buffer().toutf16(position);
    case Qt::ImSurroundingText: return utf16of(buffer().utf8(start, end));
    case Qt::ImCurrentSelection:
        return utf16of(buffer().utf8(std::clamp(std::min(position, anchorat), start, end),
                                     std::clamp(std::max(position, anchorat), start, end)));
    case Qt::ImTextBeforeCursor: return utf16of(buffer().utf8(start, position)).right(limit);
    case Qt::ImTextAfterCursor: return utf16of(buffer().utf8(position, end)).left(limit);
    case Qt::ImMaximumTextLength: return QVariant();
    default: return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void TextView::selectat(QPointF point, bool extend)
{
    const qsizetype offset = offsetat(point);
    if (selecting == Selecting::Characters) {
        commands.moveto(offset, extend ? TextCommands::Anchor::Stays : TextCommands::Anchor::Moves);
        return;
    }
    std::pair<qsizetype, qsizetype> piece = CaretMoves(engine, buffer()).wordat(offset);
    if (selecting == Selecting::Lines) {
        const qsizetype line = buffer().lineat(offset);
        piece = {buffer().linestart(line), std::min(buffer().lineend(line) + 1, buffer().size())};
    }
    if (offset < selectedfirst.first)
        commands.select(selectedfirst.second, piece.first);
    else
        commands.select(selectedfirst.first, std::max(piece.second, selectedfirst.second));
}

// A click ends what an input method is composing: its text goes in where it was composed, before
// the click moves the caret, as in Qt's own text widgets.
void TextView::commitpreedit()
{
    if (engine.haspreedit())
        QGuiApplication::inputMethod()->commit();
    // An input method that does not answer leaves nothing composed behind the caret.
    if (engine.haspreedit()) {
        engine.setpreedit(caret(), {}, {});
        viewport()->update();
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
    commitpreedit();
    const QPointF point = event->position();
    if (event->button() == Qt::MiddleButton) {
        if (!isreadonly() && QGuiApplication::clipboard()->supportsSelection()) {
            commands.moveto(offsetat(point), TextCommands::Anchor::Moves);
            commands.pastefrom(QGuiApplication::clipboard()->mimeData(QClipboard::Selection));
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
        const qsizetype line = buffer().lineat(offsetat(point));
        selectedfirst = {buffer().linestart(line), std::min(buffer().lineend(line) + 1, buffer().size())};
        commands.select(selectedfirst.first, selectedfirst.second);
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
    selectedfirst = CaretMoves(engine, buffer()).wordat(offsetat(event->position()));
    commands.select(selectedfirst.first, selectedfirst.second);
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
        commands.moveto(offsetat(event->position()), TextCommands::Anchor::Moves);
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
    if (!hasselection() || offset < commands.selectionstart() || offset > commands.selectionend())
        return false;
    const QRectF caret = caretrect(offset);
    const QRectF row = engine.line(engine.rowat(offset)).naturalTextRect().translated(margin, 0);
    return point.y() >= caret.top() && point.y() < caret.bottom() && point.x() >= row.left()
        && point.x() <= row.right();
}

void TextView::startdrag()
{
    mightdrag = false;
    const qsizetype from = commands.selectionstart();
    const qsizetype to = commands.selectionend();
    const QPointer<TextDocument> dragged = document();
    const QPointer<TextView> alive = this;
    auto text = std::make_unique<DraggedText>(document(), from, to);
    outgoing = OutgoingDrag{from, to, text.get()};
    const QMetaObject::Connection watch
        = connect(document(), &TextDocument::aboutToChange, this, [this] { outgoing->intact = false; });
    // In view mode the text can only be copied out.
    const bool readonly = isreadonly();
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
    if (done == Qt::MoveAction && !drag.droppedhere && drag.intact && document() == dragged && !isreadonly())
        commands.deleterange(drag.from, drag.to);
}

Qt::DropAction TextView::rundrag(std::unique_ptr<QMimeData> text, Qt::DropActions actions, Qt::DropAction preferred)
{
    auto *drag = new QDrag(viewport());  // Qt deletes it once the drop is done
    drag->setMimeData(text.release());
    return drag->exec(actions, preferred);
}

bool TextView::takesdrop(const QDropEvent *event) const
{
    return !isreadonly() && event->mimeData() && event->mimeData()->hasText();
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

// The view's own drag dropped here: its text moves, or with Ctrl a copy of it goes, to the offset.
bool TextView::dropdragged(qsizetype offset, bool copy)
{
    outgoing->droppedhere = true;
    if (outgoing->text)
        outgoing->text->release();
    // Changed under the drag, the range may hold other text now: nothing moves.
    if (!outgoing->intact)
        return false;
    return commands.transfer(outgoing->from, outgoing->to, offset,
                             copy ? TextCommands::Transfer::Copy : TextCommands::Transfer::Move);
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
    const QPointF inside(std::clamp(dragpoint.x(), 0, viewport()->width()),
                         std::clamp(dragpoint.y(), 0, viewport()->height() - 1));
    selectat(inside, true);
}

void TextView::setprimary()
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!hasselection() || !clipboard->supportsSelection())
        return;
    const qsizetype from = commands.selectionstart();
    const qsizetype to = commands.selectionend();
    // Too large to offer: a middle click elsewhere must not paste an older selection of ours instead.
    if (to - from > PrimarySelection::offered) {
        if (clipboard->ownsSelection())
            clipboard->clear(QClipboard::Selection);
        return;
    }
    clipboard->setMimeData(new PrimarySelection(document(), from, to), QClipboard::Selection);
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
    const bool editable = !isreadonly();
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    // Each entry shows the key that does the same here; Select All has none (Ctrl+A saves as).
    const auto add
        = [&menu, this](const QString &label, void (TextView::*command)(), const QKeySequence &key, bool enabled) {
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
    add(tr("Select &All"), &TextView::selectall, {}, !buffer().isempty());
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
    } else if (event->timerId() == preparing.timerId()) {
        if (isreadonly() || !document()->prepare())
            preparing.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
