// The text area: layout of what is on screen, keys, mouse, clipboard and input methods.
#include "textview.h"
#include "utf8.h"


#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QTextLine>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr qreal margin = 4;                  // around the text, as in Qt's own text widgets
constexpr std::size_t layoutsheld = 1024;    // a few screens of short lines
constexpr qsizetype surroundingreach = 4096; // bytes an input method sees on either side of the caret
constexpr int dragscrollperiod = 50;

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

// Whether index lies between two grapheme clusters of the layout's text. Qt's logical steps keep to
// clusters, but its visual ones (leftCursorPosition, rightCursorPosition, xToCursor) can stop inside
// one that begins with a prepended character, such as U+0600 followed by a space.
bool atclusterboundary(const QTextLayout &layout, int index)
{
    return index <= 0 || index >= layout.text().size()
        || layout.nextCursorPosition(layout.previousCursorPosition(index)) == index;
}

// The cluster boundary of a row nearest to x.
int cursorat(const QTextLayout &layout, const QTextLine &line, qreal x)
{
    const int index = line.xToCursor(x);
    if (atclusterboundary(layout, index))
        return index;
    const int before = layout.previousCursorPosition(index);
    const int after = layout.nextCursorPosition(index);
    return std::abs(line.cursorToX(before) - x) <= std::abs(line.cursorToX(after) - x) ? before : after;
}

}  // namespace

// The X11 primary selection, made into text only when a program asks for it: selecting all of a
// large file with the keyboard must not copy it at every key. Before the text changes, the view has
// it keep the selected text, which stays the primary selection until another one is made.
class TextView::PrimarySelection final : public QMimeData
{
public:
    PrimarySelection(const TextView *textview, qsizetype selectionstart, qsizetype selectionend)
        : view(textview)
        , from(selectionstart)
        , to(selectionend)
    {
    }

    QStringList formats() const override { return {u"text/plain"_s}; }
    bool hasFormat(const QString &mimetype) const override { return mimetype == u"text/plain"_s; }

    void keep()
    {
        if (view)
            kept = utf16of(view->buffer.bytes(from, to));
        view = nullptr;
    }

protected:
    QVariant retrieveData(const QString &mimetype, QMetaType) const override
    {
        if (mimetype != u"text/plain"_s)
            return {};
        return view ? utf16of(view->buffer.bytes(from, to)) : kept;
    }

private:
    QPointer<const TextView> view;
    qsizetype from;
    qsizetype to;
    QString kept;
};

int TextView::Layout::index(qsizetype offset) const
{
    if (bytes.empty())
        return int(offset - start);
    return int(std::lower_bound(bytes.begin(), bytes.end(), offset) - bytes.begin());
}

qsizetype TextView::Layout::offset(int index) const
{
    if (bytes.empty())
        return start + index;
    return bytes[std::clamp<std::size_t>(std::size_t(index), 0, bytes.size() - 1)];
}

TextView::TextView(QWidget *parent)
    : QAbstractScrollArea(parent)
{
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAttribute(Qt::WA_KeyCompression, false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    verticalScrollBar()->setSingleStep(1);
    units.rebuild(buffer);
    connect(QGuiApplication::styleHints(), &QStyleHints::cursorFlashTimeChanged, this, [this] { restartblink(); });
}

TextView::~TextView() = default;

void TextView::settext(TextBuffer text)
{
    keepprimary();
    buffer = std::move(text);
    units.rebuild(buffer);
    forgetall();
    top = {};
    position = anchorat = 0;
    desiredx = -1;
    preedit.clear();
    updatescrollbar();
    viewport()->update();
    updateMicroFocus();
    emit textreplaced();
}

TextBuffer TextView::taketext()
{
    TextBuffer taken = std::move(buffer);
    settext(TextBuffer());
    return taken;
}

void TextView::setreadonly(bool on)
{
    if (readonly == on)
        return;
    readonly = on;
    setAttribute(Qt::WA_InputMethodEnabled, !on);
    viewport()->update();
    emit readonlychanged(on);
}

QByteArray TextView::selectedtext() const
{
    return buffer.bytes(std::min(position, anchorat), std::max(position, anchorat));
}

void TextView::setselection(qsizetype anchor, qsizetype caret)
{
    anchorat = buffer.characterstart(anchor);
    moveto(buffer.characterstart(caret), true);
}

void TextView::selectall()
{
    anchorat = 0;
    moveto(buffer.size(), true);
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
    if (hasselection())
        QGuiApplication::clipboard()->setText(utf16of(selectedtext()));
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
    const QByteArray utf8 = buffertext(replacement);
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
    const qsizetype unitfrom = buffer.toutf16(from);
    const qsizetype unitsremoved = buffer.toutf16(to) - unitfrom;
    const qsizetype firstline = buffer.lineat(from);
    const qsizetype removedlines = buffer.lineat(to) - firstline;
    const qsizetype linesbefore = buffer.linecount();
    keepprimary();
    if (!buffer.replace(from, to, utf8))
        return false;
    const qsizetype addedlines = buffer.linecount() - linesbefore + removedlines;
    units.update(buffer, firstline, removedlines, addedlines);
    forgetlayouts(firstline);
    if (top.unit.line > firstline + removedlines)
        top.unit.line += addedlines - removedlines;
    else if (top.unit.line > firstline)
        top = {{firstline, 0}, 0};
    if (top.unit.segment >= ScrollUnits::segments(buffer, top.unit.line))
        top = {{top.unit.line, 0}, 0};
    updatescrollbar();
    viewport()->update();
    emit edited(unitfrom, unitsremoved, buffer.toutf16(from + utf8.size()) - unitfrom);
    return true;
}

TextView::Layout &TextView::layoutof(Unit unit)
{
    auto found = layouts.find(unit);
    if (found != layouts.end())
        return *found->second;
    auto made = std::make_unique<Layout>();
    Layout &layout = *made;
    std::tie(layout.start, layout.end) = ScrollUnits::range(buffer, unit);
    const QByteArray bytes = buffer.bytes(layout.start, layout.end);
    layout.string = utf16of(bytes);
    if (layout.string.size() != bytes.size()) {
        layout.bytes.reserve(std::size_t(layout.string.size()) + 1);
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if (iscontinuation(bytes[at]))
                continue;
            layout.bytes.push_back(layout.start + at);
            if ((quint8(bytes[at]) & 0xF8) == 0xF0)
                layout.bytes.push_back(layout.start + at);  // the low surrogate of the pair
        }
        layout.bytes.push_back(layout.end);
    }

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(8 * QFontMetricsF(font()).horizontalAdvance(u' '));
    // Each line takes its direction from its first strong character, and aligns to that side.
    const bool righttoleft = layout.string.isRightToLeft();
    option.setTextDirection(righttoleft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(righttoleft ? Qt::AlignRight : Qt::AlignLeft);
    layout.layout.setText(layout.string);
    layout.layout.setFont(font());
    layout.layout.setTextOption(option);
    layout.layout.setCacheEnabled(true);
    if (!preedit.isEmpty() && position >= layout.start && position <= layout.end
        && ScrollUnits::unitat(buffer, position) == unit) {
        layout.layout.setPreeditArea(layout.index(position), preedit);
        layout.layout.setFormats(preeditformats);
    }
    layoutwidth = std::max<qreal>(viewport()->width() - 2 * margin, 1);
    layout.layout.beginLayout();
    for (QTextLine line = layout.layout.createLine(); line.isValid(); line = layout.layout.createLine()) {
        line.setLineWidth(layoutwidth);
        line.setPosition(QPointF(0, layout.height));
        layout.height += line.height();
    }
    layout.layout.endLayout();
    return *layouts.emplace(unit, std::move(made)).first->second;
}

void TextView::forgetlayouts(qsizetype fromline)
{
    layouts.erase(layouts.lower_bound(Unit{fromline, 0}), layouts.end());
    toplimitknown = false;
}

void TextView::forgetall()
{
    layouts.clear();
    toplimitknown = false;
}

bool TextView::nextrow(Row &row)
{
    if (row.line + 1 < layoutof(row.unit).layout.lineCount()) {
        ++row.line;
        return true;
    }
    const qsizetype next = units.number(row.unit) + 1;
    if (next >= units.count())
        return false;
    row = {units.unit(next), 0};
    return true;
}

bool TextView::previousrow(Row &row)
{
    if (row.line > 0) {
        --row.line;
        return true;
    }
    const qsizetype previous = units.number(row.unit) - 1;
    if (previous < 0)
        return false;
    const Unit unit = units.unit(previous);
    row = {unit, layoutof(unit).layout.lineCount() - 1};
    return true;
}

TextView::Row TextView::rowat(qsizetype offset)
{
    const Unit unit = ScrollUnits::unitat(buffer, offset);
    const Layout &layout = layoutof(unit);
    const QTextLine line = layout.layout.lineForTextPosition(layout.index(offset));
    return {unit, line.isValid() ? line.lineNumber() : layout.layout.lineCount() - 1};
}

TextView::Row TextView::lastrow()
{
    const Unit unit = units.last(buffer);
    return {unit, layoutof(unit).layout.lineCount() - 1};
}

// The lowest top that still fills the viewport: the last row sits at the bottom.
TextView::Row TextView::toprowlimit()
{
    if (toplimitknown)
        return toplimit;
    const qreal room = viewport()->height() - 2 * margin;
    Row row = lastrow();
    qreal used = layoutof(row.unit).layout.lineAt(row.line).height();
    for (Row earlier = row; previousrow(earlier);) {
        used += layoutof(earlier.unit).layout.lineAt(earlier.line).height();
        if (used > room)
            break;
        row = earlier;
    }
    toplimit = row;
    toplimitknown = true;
    return toplimit;
}

void TextView::settop(Row row)
{
    top = std::min(row, toprowlimit());
    top.line = std::clamp(top.line, 0, layoutof(top.unit).layout.lineCount() - 1);
    const QSignalBlocker quiet(verticalScrollBar());
    verticalScrollBar()->setValue(int(units.number(top.unit)));
    viewport()->update();
}

void TextView::scrollrows(int rows)
{
    Row row = top;
    for (; rows > 0 && nextrow(row); --rows) {
    }
    for (; rows < 0 && previousrow(row); ++rows) {
    }
    settop(row);
}

void TextView::updatescrollbar()
{
    const QSignalBlocker quiet(verticalScrollBar());
    const int lineheight = std::max(1, QFontMetrics(font()).lineSpacing());
    verticalScrollBar()->setRange(0, int(units.number(toprowlimit().unit)));
    verticalScrollBar()->setPageStep(std::max(1, viewport()->height() / lineheight));
    settop(top);
}

void TextView::scrollContentsBy(int, int)
{
    const qsizetype value = verticalScrollBar()->value();
    if (value != units.number(top.unit))
        settop({units.unit(value), 0});
}

void TextView::ensurevisible(qsizetype offset)
{
    const Row row = rowat(offset);
    if (row < top) {
        settop(row);
        return;
    }
    // The top that would put the row at the bottom: if the view is at or below it, the row shows.
    const qreal room = viewport()->height() - 2 * margin;
    Row lowest = row;
    qreal used = layoutof(row.unit).layout.lineAt(row.line).height();
    for (Row earlier = row; previousrow(earlier) && top < lowest;) {
        used += layoutof(earlier.unit).layout.lineAt(earlier.line).height();
        if (used > room)
            break;
        lowest = earlier;
    }
    if (top < lowest)
        settop(lowest);
}

void TextView::showcaret()
{
    ensurevisible(position);
}

QRectF TextView::caretrect(qsizetype offset)
{
    const Row row = rowat(offset);
    if (row < top)
        return {};
    qreal y = margin;
    for (Row at = top; y < viewport()->height();) {
        const Layout &layout = layoutof(at.unit);
        const QTextLine line = layout.layout.lineAt(at.line);
        if (at == row) {
            const int index = layout.index(offset);
            return QRectF(margin + line.cursorToX(index), y, 1, line.height());
        }
        y += line.height();
        if (!nextrow(at))
            break;
    }
    return {};
}

qsizetype TextView::offsetat(QPointF point)
{
    qreal y = margin;
    Row at = top;
    for (;;) {
        const Layout &layout = layoutof(at.unit);
        const QTextLine line = layout.layout.lineAt(at.line);
        Row next = at;
        const bool more = nextrow(next);
        if (point.y() < y + line.height() || !more) {
            const int index = cursorat(layout.layout, line, point.x() - margin);
            return layout.offset(index);
        }
        y += line.height();
        at = next;
    }
}

std::pair<qsizetype, qsizetype> TextView::visualline(qsizetype offset)
{
    const Row row = rowat(offset);
    const Layout &layout = layoutof(row.unit);
    const QTextLine line = layout.layout.lineAt(row.line);
    return {layout.offset(line.textStart()), layout.offset(line.textStart() + line.textLength())};
}

void TextView::paintEvent(QPaintEvent *event)
{
    if (layouts.size() > layoutsheld)
        forgetall();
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
    const Unit caretunit = ScrollUnits::unitat(buffer, position);
    painter.setPen(palette().color(QPalette::Text));

    qreal y = margin - layoutof(top.unit).layout.lineAt(top.line).y();
    for (qsizetype number = units.number(top.unit); number < units.count() && y < viewport()->height(); ++number) {
        const Unit unit = units.unit(number);
        const Layout &layout = layoutof(unit);
        QList<QTextLayout::FormatRange> selections;
        if (selectionstart < layout.end && selectionend > layout.start) {
            const int from = layout.index(std::max(selectionstart, layout.start));
            const int to = layout.index(std::min(selectionend, layout.end));
            selections.append({from, to - from, selected});
        }
        const QPointF origin(margin, y);
        layout.layout.draw(&painter, origin, selections, clip);
        if (unit == caretunit && caretshown && active) {
            const int index = layout.index(position) + (preedit.isEmpty() ? 0 : preeditcaret);
            layout.layout.drawCursor(&painter, origin, index, 1);
        }
        y += layout.height;
    }
}

void TextView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    const qreal width = std::max<qreal>(viewport()->width() - 2 * margin, 1);
    if (width != layoutwidth && !layouts.empty()) {
        // Keep the first byte on screen on screen while the lines wrap anew.
        const Layout &layout = layoutof(top.unit);
        const qsizetype first = layout.offset(layout.layout.lineAt(top.line).textStart());
        forgetall();
        top = rowat(first);
    }
    toplimitknown = false;
    updatescrollbar();
}

void TextView::changeEvent(QEvent *event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetall();
        updatescrollbar();
    }
}

void TextView::moveto(qsizetype offset, bool select)
{
    position = offset;
    if (!select)
        anchorat = offset;
    showcaret();
    restartblink();
    viewport()->update();
    updateMicroFocus();
    if (select && hasselection())
        setprimary();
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
    const Unit unit = ScrollUnits::unitat(buffer, offset);
    const Layout &layout = layoutof(unit);
    const int index = layout.index(offset);
    if (index < layout.string.size())
        return layout.offset(layout.layout.nextCursorPosition(index, mode));
    return unit.line + 1 < buffer.linecount() ? buffer.linestart(unit.line + 1) : offset;
}

qsizetype TextView::previousposition(qsizetype offset, QTextLayout::CursorMode mode)
{
    Unit unit = ScrollUnits::unitat(buffer, offset);
    if (offset == layoutof(unit).start) {
        if (unit.segment == 0)
            return unit.line > 0 ? buffer.lineend(unit.line - 1) : offset;
        --unit.segment;
    }
    const Layout &layout = layoutof(unit);
    return layout.offset(layout.layout.previousCursorPosition(layout.index(offset), mode));
}

qsizetype TextView::visualmove(qsizetype offset, bool right)
{
    const Unit unit = ScrollUnits::unitat(buffer, offset);
    const Layout &layout = layoutof(unit);
    const QTextLayout &text = layout.layout;
    int index = layout.index(offset);
    // Each visual step may stop inside a cluster; the caret goes on to the first boundary. The count
    // only bounds the walk should Qt's steps ever go round in a circle.
    for (qsizetype steps = 0; steps <= layout.string.size(); ++steps) {
        const int moved = right ? text.rightCursorPosition(index) : text.leftCursorPosition(index);
        if (moved == index)
            break;
        index = moved;
        if (atclusterboundary(text, index))
            return layout.offset(index);
    }
    // At a visual end of the unit, which need not be a logical one in a line of mixed directions: on
    // to the next unit where the arrow points along the reading direction (Right in a left-to-right
    // line, Left in a right-to-left one), back to the unit before otherwise, as Qt's widgets do.
    if (right != righttoleft(text)) {
        if (unit.segment + 1 < ScrollUnits::segments(buffer, unit.line))
            return layout.end;
        return unit.line + 1 < buffer.linecount() ? buffer.linestart(unit.line + 1) : offset;
    }
    if (unit.segment > 0)
        return previousposition(layout.start, QTextLayout::SkipCharacters);
    return unit.line > 0 ? buffer.lineend(unit.line - 1) : offset;
}

qreal TextView::xof(qsizetype offset)
{
    const Layout &layout = layoutof(ScrollUnits::unitat(buffer, offset));
    const int index = layout.index(offset);
    return layout.layout.lineForTextPosition(index).cursorToX(index);
}

qsizetype TextView::verticalmove(qsizetype offset, int rows)
{
    if (desiredx < 0)
        desiredx = xof(offset);
    Row row = rowat(offset);
    for (; rows > 0; --rows) {
        if (!nextrow(row))
            return buffer.size();
    }
    for (; rows < 0; ++rows) {
        if (!previousrow(row))
            return 0;
    }
    const Layout &layout = layoutof(row.unit);
    return layout.offset(cursorat(layout.layout, layout.layout.lineAt(row.line), desiredx));
}

qsizetype TextView::rowstart(qsizetype offset)
{
    return visualline(offset).first;
}

qsizetype TextView::rowend(qsizetype offset)
{
    const Row row = rowat(offset);
    const Layout &layout = layoutof(row.unit);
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
    const int page = std::max(1, int((viewport()->height() - 2 * margin) / std::max(1, QFontMetrics(font()).lineSpacing())));
    const bool keepx = is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)
        || is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)
        || is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)
        || is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage);
    if (!keepx)
        desiredx = -1;
    const qreal x = desiredx;
    const qsizetype from = position;

    if (is(QKeySequence::MoveToNextChar) || is(QKeySequence::MoveToPreviousChar)) {
        const bool right = is(QKeySequence::MoveToNextChar);
        if (hasselection()) {
            // To the end of the selection the arrow points to: in a right-to-left line, Left goes
            // to the end that comes later in the text.
            const bool later = right != righttoleft(layoutof(ScrollUnits::unitat(buffer, from)).layout);
            moveto(later ? std::max(position, anchorat) : std::min(position, anchorat), false);
        } else {
            moveto(visualmove(from, right), false);
        }
    } else if (is(QKeySequence::SelectNextChar) || is(QKeySequence::SelectPreviousChar)) {
        moveto(visualmove(from, is(QKeySequence::SelectNextChar)), true);
    } else if (is(QKeySequence::MoveToNextWord) || is(QKeySequence::SelectNextWord)) {
        moveto(nextposition(from, QTextLayout::SkipWords), is(QKeySequence::SelectNextWord));
    } else if (is(QKeySequence::MoveToPreviousWord) || is(QKeySequence::SelectPreviousWord)) {
        moveto(previousposition(from, QTextLayout::SkipWords), is(QKeySequence::SelectPreviousWord));
    } else if (is(QKeySequence::MoveToStartOfLine) || is(QKeySequence::SelectStartOfLine)) {
        moveto(rowstart(from), is(QKeySequence::SelectStartOfLine));
    } else if (is(QKeySequence::MoveToEndOfLine) || is(QKeySequence::SelectEndOfLine)) {
        moveto(rowend(from), is(QKeySequence::SelectEndOfLine));
    } else if (is(QKeySequence::MoveToStartOfBlock) || is(QKeySequence::SelectStartOfBlock)) {
        moveto(buffer.linestart(buffer.lineat(from)), is(QKeySequence::SelectStartOfBlock));
    } else if (is(QKeySequence::MoveToEndOfBlock) || is(QKeySequence::SelectEndOfBlock)) {
        moveto(buffer.lineend(buffer.lineat(from)), is(QKeySequence::SelectEndOfBlock));
    } else if (is(QKeySequence::MoveToStartOfDocument) || is(QKeySequence::SelectStartOfDocument)) {
        moveto(0, is(QKeySequence::SelectStartOfDocument));
    } else if (is(QKeySequence::MoveToEndOfDocument) || is(QKeySequence::SelectEndOfDocument)) {
        moveto(buffer.size(), is(QKeySequence::SelectEndOfDocument));
    } else if (is(QKeySequence::MoveToNextLine) || is(QKeySequence::SelectNextLine)) {
        moveto(verticalmove(from, 1), is(QKeySequence::SelectNextLine));
    } else if (is(QKeySequence::MoveToPreviousLine) || is(QKeySequence::SelectPreviousLine)) {
        moveto(verticalmove(from, -1), is(QKeySequence::SelectPreviousLine));
    } else if (is(QKeySequence::MoveToNextPage) || is(QKeySequence::SelectNextPage)) {
        scrollrows(page);
        moveto(verticalmove(from, page), is(QKeySequence::SelectNextPage));
    } else if (is(QKeySequence::MoveToPreviousPage) || is(QKeySequence::SelectPreviousPage)) {
        scrollrows(-page);
        moveto(verticalmove(from, -page), is(QKeySequence::SelectPreviousPage));
    } else if (is(QKeySequence::Copy)) {
        copy();
    } else {
        return false;
    }
    if (keepx)
        desiredx = x < 0 ? desiredx : x;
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
            erase(buffer.characterstart(position - 1), position);
    } else if (is(QKeySequence::Delete)) {
        erase(position, nextposition(position, QTextLayout::SkipCharacters));
    } else if (is(QKeySequence::DeleteEndOfWord)) {
        erase(position, nextposition(position, QTextLayout::SkipWords));
    } else if (is(QKeySequence::DeleteStartOfWord)) {
        erase(previousposition(position, QTextLayout::SkipWords), position);
    } else if (is(QKeySequence::DeleteEndOfLine)) {
        erase(position, buffer.lineend(buffer.lineat(position)));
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
            const qsizetype caretunit = buffer.toutf16(position);
            from = buffer.fromutf16(caretunit + event->replacementStart());
            to = buffer.fromutf16(caretunit + event->replacementStart() + event->replacementLength());
        }
        replace(from, to, event->commitString());
    }
    preedit = event->preeditString();
    preeditformats.clear();
    preeditcaret = preedit.size();
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            preeditcaret = attribute.start;
        if (attribute.type == QInputMethodEvent::TextFormat && attribute.value.canConvert<QTextFormat>()) {
            const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
            if (format.isValid())
                preeditformats.append({layoutof(ScrollUnits::unitat(buffer, position)).index(position) + attribute.start,
                                       attribute.length, format});
        }
    }
    layouts.erase(ScrollUnits::unitat(buffer, position));
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

std::pair<qsizetype, qsizetype> TextView::surrounding() const
{
    const qsizetype line = buffer.lineat(position);
    return {buffer.characterend(std::max(buffer.linestart(line), position - surroundingreach)),
            buffer.characterstart(std::min(buffer.lineend(line), position + surroundingreach))};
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
    const auto unitsto = [this, start](qsizetype offset) { return buffer.toutf16(offset) - buffer.toutf16(start); };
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
        return buffer.toutf16(position);
    case Qt::ImSurroundingText:
        return utf16of(buffer.bytes(start, end));
    case Qt::ImCurrentSelection:
        return utf16of(buffer.bytes(std::clamp(std::min(position, anchorat), start, end),
                                              std::clamp(std::max(position, anchorat), start, end)));
    case Qt::ImTextBeforeCursor:
        return utf16of(buffer.bytes(start, position)).right(limit);
    case Qt::ImTextAfterCursor:
        return utf16of(buffer.bytes(position, end)).left(limit);
    case Qt::ImMaximumTextLength:
        return QVariant();
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

std::pair<qsizetype, qsizetype> TextView::wordat(qsizetype offset)
{
    const Layout &layout = layoutof(ScrollUnits::unitat(buffer, offset));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, layout.string);
    const int index = layout.index(offset);
    finder.setPosition(index);
    qsizetype start = index;
    if (!finder.isAtBoundary() || !(finder.boundaryReasons() & QTextBoundaryFinder::StartOfItem))
        start = std::max<qsizetype>(finder.toPreviousBoundary(), 0);
    finder.setPosition(index);
    qsizetype end = finder.toNextBoundary();
    if (end < 0)
        end = layout.string.size();
    return {layout.offset(int(start)), layout.offset(int(end))};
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
        const qsizetype line = buffer.lineat(offset);
        piece = {buffer.linestart(line), std::min(buffer.lineend(line) + 1, buffer.size())};
    }
    if (offset < selectedfirst.first) {
        anchorat = selectedfirst.second;
        moveto(piece.first, true);
    } else {
        anchorat = selectedfirst.first;
        moveto(std::max(piece.second, selectedfirst.second), true);
    }
}

void TextView::mousePressEvent(QMouseEvent *event)
{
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
    dragging = true;
    const bool thirdclick = tripleclick.isActive()
        && (event->position().toPoint() - doubleclickpoint).manhattanLength() < QApplication::startDragDistance();
    tripleclick.stop();
    if (thirdclick) {
        selecting = Selecting::Lines;
        const qsizetype line = buffer.lineat(offsetat(point));
        selectedfirst = {buffer.linestart(line), std::min(buffer.lineend(line) + 1, buffer.size())};
        anchorat = selectedfirst.first;
        moveto(selectedfirst.second, true);
        return;
    }
    selecting = Selecting::Characters;
    selectat(point, event->modifiers() & Qt::ShiftModifier);
}

void TextView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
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
    dragging = false;
    dragscroll.stop();
    setprimary();
}

// Selecting past the top or bottom edge scrolls, faster the farther the pointer is.
void TextView::autoscroll()
{
    const int above = -dragpoint.y();
    const int below = dragpoint.y() - viewport()->height();
    const int lineheight = std::max(1, QFontMetrics(font()).lineSpacing());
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
    primary = new PrimarySelection(this, std::min(position, anchorat), std::max(position, anchorat));
    clipboard->setMimeData(primary, QClipboard::Selection);
}

void TextView::keepprimary()
{
    if (primary)
        primary->keep();
}

void TextView::wheelEvent(QWheelEvent *event)
{
    const int lineheight = std::max(1, QFontMetrics(font()).lineSpacing());
    int rows = 0;
    if (!event->pixelDelta().isNull())
        rows = -event->pixelDelta().y() / lineheight;
    else
        rows = -event->angleDelta().y() * QApplication::wheelScrollLines() / 120;
    scrollrows(rows);
    event->accept();
}

void TextView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    const bool editable = !readonly;
    const QMimeData *clipboard = QGuiApplication::clipboard()->mimeData();
    menu.addAction(tr("Cu&t"), this, &TextView::cut)->setEnabled(editable && hasselection());
    menu.addAction(tr("&Copy"), this, &TextView::copy)->setEnabled(hasselection());
    menu.addAction(tr("&Paste"), this, &TextView::paste)->setEnabled(editable && clipboard && clipboard->hasText());
    menu.addAction(tr("Delete"), this, &TextView::deleteselection)->setEnabled(editable && hasselection());
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &TextView::selectall)->setEnabled(!buffer.isempty());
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
    } else if (event->timerId() == tripleclick.timerId()) {
        tripleclick.stop();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}
