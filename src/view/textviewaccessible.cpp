// The text view's accessibility interface, and the events that keep screen readers up to date.
#include "view/textviewaccessible.h"

#include "document/utf8.h"
#include "view/textview.h"

#include <QAccessible>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <climits>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Span = std::pair<qsizetype, qsizetype>;  // [first, second) in UTF-16 units

// Screen readers count in 32 bits. A text of more UTF-16 units than that is shown to them as a window of
// this many units around the caret, as browsers show a huge document; the window moves when the
// caret nears its edge, and they hear the text as replaced.
constexpr qsizetype windowsize = qsizetype(1) << 30;

// The part of the text that screen readers see: accessible offset 0 is UTF-16 offset start of the text.
struct Window
{
    qsizetype start = 0;
    qsizetype count = 0;  // its UTF-16 units, the character count screen readers see

    qsizetype fromaccessible(qsizetype offset) const { return start + std::clamp<qsizetype>(offset, 0, count); }
    int toaccessible(qsizetype utf16) const { return int(std::clamp<qsizetype>(utf16 - start, 0, count)); }
    Span clipped(Span span) const
    {
        return {std::clamp(span.first, start, start + count), std::clamp(span.second, start, start + count)};
    }
};

// Where the window of a text of total UTF-16 units starts for a caret at UTF-16 offset caret, given where it
// started: the text's start while it fits in 32 bits; otherwise it stays put while the caret is
// well inside it, and is centred on the caret when it is not.
qsizetype windowstart(qsizetype total, qsizetype caret, qsizetype start)
{
    if (total <= INT_MAX)
        return 0;
    const qsizetype margin = windowsize / 8;
    const bool inside = caret >= start + (start > 0 ? margin : 0)
        && caret <= start + windowsize - (start + windowsize < total ? margin : 0);
    if (inside && start + windowsize <= total)
        return start;
    return std::clamp<qsizetype>(caret - windowsize / 2, 0, total - windowsize);
}

// The text as the screen shows it: each control character but tab and line feed as its picture
// (U+2400 to U+2421), one UTF-16 unit for one, so that offsets stay; a NUL would end the string on its
// way to the accessibility bus, and nothing after it on the line could be heard.
QString withpictures(QString text)
{
    for (QChar &character : text) {
        const char16_t code = character.unicode();
        if ((code < 0x20 && code != u'\t' && code != u'\n') || code == 0x7F)
            character = QChar(code == 0x7F ? char16_t(0x2421) : char16_t(0x2400 + code));
    }
    return text;
}

// UTF-16 units [from, to) exactly, a half of a surrogate pair included, built from those bytes only.
QString textof(const TextBuffer &buffer, qsizetype from, qsizetype to)
{
    if (from >= to)
        return {};
    const qsizetype first = buffer.fromutf16(from);
    qsizetype last = buffer.fromutf16(to);
    if (buffer.toutf16(last) < to)
        last = buffer.characterend(last + 1);  // to splits a surrogate pair: take the whole pair
    const QString decoded = utf16of(buffer.utf8(first, last));
    return withpictures(decoded.sliced(from - buffer.toutf16(first), to - from));
}

// A piece of one logical line as UTF-16 text: the whole line, or a window of a very long one.
struct Piece
{
    qsizetype line = 0;
    qsizetype from = 0;  // bytes [from, to)
    qsizetype to = 0;
    qsizetype start = 0;  // UTF-16 offset of text[0]
    QString text;

    qsizetype utf16end() const { return start + text.size(); }
};

Piece makepiece(const TextBuffer &buffer, qsizetype line, qsizetype from, qsizetype to)
{
    from = buffer.characterend(from);
    to = buffer.characterstart(to);
    return {line, from, to, buffer.toutf16(from), withpictures(utf16of(buffer.utf8(from, to)))};
}

// The line that holds a byte offset, or a window of it centred on the offset.
Piece piecearound(const TextBuffer &buffer, qsizetype offset)
{
    const qsizetype line = buffer.lineat(offset);
    const qsizetype linestart = buffer.linestart(line);
    const qsizetype lineend = buffer.lineend(line);
    const qsizetype window = TextViewAccessible::linewindow;
    if (lineend - linestart <= window)
        return makepiece(buffer, line, linestart, lineend);
    const qsizetype to = std::min(lineend, std::max(linestart, offset - window / 2) + window);
    return makepiece(buffer, line, std::max(linestart, to - window), to);
}

// The piece just before one that does not start the text.
Piece previouspiece(const TextBuffer &buffer, const Piece &piece)
{
    const qsizetype window = TextViewAccessible::linewindow;
    if (piece.from > buffer.linestart(piece.line))
        return makepiece(buffer, piece.line, std::max(buffer.linestart(piece.line), piece.from - window), piece.from);
    const qsizetype line = piece.line - 1;
    const qsizetype lineend = buffer.lineend(line);
    return makepiece(buffer, line, std::max(buffer.linestart(line), lineend - window), lineend);
}

// The piece just after one that does not end the text.
Piece nextpiece(const TextBuffer &buffer, const Piece &piece)
{
    const qsizetype window = TextViewAccessible::linewindow;
    if (piece.to < buffer.lineend(piece.line))
        return makepiece(buffer, piece.line, piece.to, std::min(buffer.lineend(piece.line), piece.to + window));
    const qsizetype line = piece.line + 1;
    const qsizetype linestart = buffer.linestart(line);
    return makepiece(buffer, line, linestart, std::min(buffer.lineend(line), linestart + window));
}

// QTextBoundaryFinder's items of a piece; for words, stretches of white space are no items. A piece
// with no item has an empty one at its start, so that an empty line is a line a reader can land on.
std::vector<Span> itemsof(const Piece &piece, QTextBoundaryFinder::BoundaryType type)
{
    std::vector<Span> items;
    QTextBoundaryFinder finder(type, piece.text);
    qsizetype previous = 0;
    for (qsizetype next = finder.toNextBoundary(); next > 0; next = finder.toNextBoundary()) {
        const QStringView item = QStringView(piece.text).sliced(previous, next - previous);
        if (type != QTextBoundaryFinder::Word
            || !std::all_of(item.begin(), item.end(), [](QChar c) { return c.isSpace(); }))
            items.emplace_back(piece.start + previous, piece.start + next);
        previous = next;
    }
    if (items.empty())
        items.emplace_back(piece.start, piece.start);
    return items;
}

// The item an offset falls in: the last one that starts at or before it, so that the spaces after
// a word belong to the word; before the first item, the first.
std::size_t itemindex(const std::vector<Span> &items, qsizetype utf16)
{
    const auto after = std::upper_bound(items.begin(), items.end(), utf16,
                                        [](qsizetype value, const Span &item) { return value < item.first; });
    return after == items.begin() ? 0 : std::size_t(after - items.begin() - 1);
}

enum class Which { Before, At, After };

TextViewAccessible::Sink sink = nullptr;

bool announcing()
{
    return sink || QAccessible::isActive();
}

void send(QAccessibleEvent *event)
{
    if (sink)
        sink(event);
    else
        QAccessible::updateAccessibility(event);
}

// Finds the items of one boundary type around UTF-16 offsets in [0, characterCount].
class Boundaries
{
public:
    Boundaries(TextView *shown, QAccessible::TextBoundaryType boundary)
        : view(shown)
        , buffer(shown->buffer())
        , type(boundary)
        , count(buffer.utf16size())
    {}

    Span find(Which which, qsizetype utf16) const
    {
        switch (type) {
        case QAccessible::CharBoundary: return character(which, utf16);
        case QAccessible::WordBoundary: return item(which, utf16, QTextBoundaryFinder::Word);
        case QAccessible::SentenceBoundary: return item(which, utf16, QTextBoundaryFinder::Sentence);
        case QAccessible::ParagraphBoundary: return paragraph(which, utf16);
        case QAccessible::LineBoundary: return line(which, utf16);
        case QAccessible::NoBoundary: break;
        }
        return {0, count};
    }

private:
    Span nothing(Which which) const { return which == Which::Before ? Span{0, 0} : Span{count, count}; }
    Span utf16span(std::pair<qsizetype, qsizetype> range) const
    {
        return {buffer.toutf16(range.first), buffer.toutf16(range.second)};
    }

    Span characterat(qsizetype utf16) const
    {
        if (utf16 >= count)
            return {count, count};
        const qsizetype offset = buffer.fromutf16(utf16);
        if (offset == buffer.lineend(buffer.lineat(offset))) {
            const qsizetype start = buffer.toutf16(offset);
            return {start, start + 1};  // the line break
        }
        const std::vector<Span> items = itemsof(piecearound(buffer, offset), QTextBoundaryFinder::Grapheme);
        return items[itemindex(items, utf16)];
    }

    Span character(Which which, qsizetype utf16) const
    {
        const Span at = characterat(utf16);
        if (which == Which::Before)
            return at.first == 0 ? nothing(which) : characterat(at.first - 1);
        if (which == Which::After)
            return at.second >= count ? nothing(which) : characterat(at.second);
        return at;
    }

    Span item(Which which, qsizetype utf16, QTextBoundaryFinder::BoundaryType finder) const
    {
        Piece piece = piecearound(buffer, buffer.fromutf16(utf16));
        std::vector<Span> items = itemsof(piece, finder);
        const std::size_t index = itemindex(items, utf16);
        const Span at = items[index];
        if (which == Which::At)
            return at;
        if (which == Which::Before) {
            if (index > 0)
                return items[index - 1];
            while (piece.start > 0) {
                piece = previouspiece(buffer, piece);
                items = itemsof(piece, finder);
                for (auto earlier = items.rbegin(); earlier != items.rend(); ++earlier) {
                    if (earlier->first < at.first)
                        return *earlier;
                }
            }
            return nothing(which);
        }
        if (index + 1 < items.size())
            return items[index + 1];
        while (piece.to < buffer.size()) {
            piece = nextpiece(buffer, piece);
            items = itemsof(piece, finder);
            for (const Span &later : items) {
                if (later.first >= at.second && later.first > at.first)
                    return later;
            }
        }
        return nothing(which);
    }

    Span paragraph(Which which, qsizetype utf16) const
    {
        Piece piece = piecearound(buffer, buffer.fromutf16(utf16));
        if (which == Which::Before) {
            if (piece.start == 0)
                return nothing(which);
            piece = previouspiece(buffer, piece);
        } else if (which == Which::After) {
            if (piece.to >= buffer.size())
                return nothing(which);
            piece = nextpiece(buffer, piece);
        }
        return {piece.start, piece.utf16end()};
    }

    Span line(Which which, qsizetype utf16) const
    {
        const std::pair<qsizetype, qsizetype> at = view->visualline(buffer.fromutf16(utf16));
        if (which == Which::Before) {
            if (at.first == 0)
                return nothing(which);
            return utf16span(view->visualline(buffer.characterstart(at.first - 1)));
        }
        if (which == Which::After) {
            if (at.second >= buffer.size())
                return nothing(which);
            // A row that ends its line is followed by the next line; a wrapped one by the row that
            // starts where it ends.
            const bool lineend = at.second == buffer.lineend(buffer.lineat(at.second));
            return utf16span(view->visualline(lineend ? at.second + 1 : at.second));
        }
        return utf16span(at);
    }

    TextView *view;
    const TextBuffer &buffer;
    QAccessible::TextBoundaryType type;
    qsizetype count;
};

QString boundarytext(TextView *view, const Window &window, Which which, int offset, QAccessible::TextBoundaryType type,
                     int *startOffset, int *endOffset)
{
    const qsizetype at = offset == -1 ? window.count : offset;
    if (at < 0 || at > window.count) {
        *startOffset = *endOffset = -1;
        return {};
    }
    const Span found = window.clipped(Boundaries(view, type).find(which, window.fromaccessible(at)));
    *startOffset = window.toaccessible(found.first);
    *endOffset = window.toaccessible(found.second);
    return textof(view->buffer(), found.first, found.second);
}

// Sends what happens in a view to screen readers while announcing(), and keeps the window of a
// text too large for them around the caret.
class Announcer : public QObject
{
public:
    explicit Announcer(TextView *shown)
        : QObject(shown)
        , view(shown)
        , count(shown->buffer().utf16size())
    {
        setObjectName(u"announcer"_s);
        start = windowstart(count, caretutf16(), 0);
        connect(view, &TextView::aboutToEdit, this, &Announcer::aboutToEdit);
        connect(view, &TextView::edited, this, &Announcer::edited);
        connect(view, &TextView::caretmoved, this, &Announcer::caretmoved);
        connect(view, &TextView::textreplaced, this, &Announcer::textreplaced);
        connect(view, &TextView::readonlychanged, this, &Announcer::readonlychanged);
    }

    Window window() const { return {start, std::min(count - start, count > INT_MAX ? windowsize : count)}; }

private:
    qsizetype caretutf16() const { return view->buffer().toutf16(view->caret()); }

    // The window follows the caret; a screen reader hears the text it shows as replaced.
    void follow(qsizetype caret)
    {
        const qsizetype moved = windowstart(count, caret, start);
        if (moved == start)
            return;
        const Window before = window();
        start = moved;
        if (!announcing())
            return;
        QAccessibleTextUpdateEvent event(view, 0, capped(before.start, before.count), capped(start, window().count));
        send(&event);
    }

    // At most eventtext UTF-16 units of [from, from + length), never ending inside a surrogate pair.
    QString capped(qsizetype from, qsizetype length) const
    {
        QString text = textof(view->buffer(), from, from + std::min(length, TextViewAccessible::eventtext));
        if (!text.isEmpty() && text.back().isHighSurrogate())
            text.chop(1);
        return text;
    }

    // Unlike Qt's own text widgets, which send spaces, a screen reader hears what was removed:
    // it is read just before the edit, as much of it as an event carries.
    void aboutToEdit(qsizetype from, qsizetype to) { removing = announcing() ? capped(from, to - from) : QString(); }

    QString removedtext(qsizetype length)
    {
        QString text = std::exchange(removing, QString());
        if (text.isEmpty())
            text = QString(std::min(length, TextViewAccessible::eventtext), u' ');
        return text;
    }

    void edited(const TextChange &change)
    {
        count = view->buffer().utf16size();
        // A window that the edit left past the end, or a text that fits now, starts at its end or start.
        start = count <= INT_MAX ? 0 : std::min(start, count - windowsize);
        if (!announcing())
            return;
        // Counted only for a screen reader: each count scans text.
        const auto [from, removed, inserted] = inutf16(change, view->buffer());
        const int at = window().toaccessible(from);
        if (removed == 0) {
            QAccessibleTextInsertEvent event(view, at, capped(from, inserted));
            send(&event);
        } else if (inserted == 0) {
            QAccessibleTextRemoveEvent event(view, at, removedtext(removed));
            send(&event);
        } else {
            QAccessibleTextUpdateEvent event(view, at, removedtext(removed), capped(from, inserted));
            send(&event);
        }
    }

    void caretmoved()
    {
        const TextBuffer &buffer = view->buffer();
        const qsizetype caret = buffer.toutf16(view->caret());
        follow(caret);
        if (!announcing())
            return;
        const Window shown = window();
        QAccessibleTextCursorEvent moved(view, shown.toaccessible(caret));
        send(&moved);
        Span now{caret, caret};
        if (view->hasselection()) {
            const qsizetype anchor = buffer.toutf16(view->anchor());
            now = shown.clipped({std::min(anchor, caret), std::max(anchor, caret)});
        }
        if (now != selected && (now.first != now.second || selected.first != selected.second)) {
            QAccessibleTextSelectionEvent event(view, shown.toaccessible(now.first), shown.toaccessible(now.second));
            send(&event);
        }
        selected = now;
    }

    // Opening a file replaces the whole text. Handing a screen reader all of it in one event
    // would push up to gigabytes over D-Bus for nothing: it reads the text through the interface,
    // from the caret. So the update carries at most eventtext UTF-16 units of the old and the new text
    // (its lengths are those of the payload, not of the document), and the caret event after it
    // sends the reader to the start, where it reads the first line.
    void textreplaced()
    {
        const qsizetype removed = window().count;
        count = view->buffer().utf16size();
        start = windowstart(count, caretutf16(), 0);
        if (!announcing())
            return;
        if (removed > 0 || count > 0) {
            QAccessibleTextUpdateEvent event(view, 0, removedtext(removed), capped(start, window().count));
            send(&event);
        }
        QAccessibleTextCursorEvent moved(view, 0);
        send(&moved);
        if (selected.first != selected.second) {
            QAccessibleTextSelectionEvent event(view, 0, 0);
            send(&event);
        }
        selected = {0, 0};
    }

    void readonlychanged()
    {
        if (!announcing())
            return;
        QAccessible::State changed;
        changed.readOnly = true;
        changed.editable = true;
        QAccessibleStateChangeEvent event(view, changed);
        send(&event);
    }

    TextView *view;
    QString removing;  // the start of the text an edit is about to remove
    qsizetype count;  // UTF-16 units of the text, for what a replacement removed
    qsizetype start = 0;  // the UTF-16 offset the window that screen readers see starts at
    Span selected{0, 0};  // as last announced
};

// The window of the view's text that screen readers see; all of it for a view without announcer.
Window windowof(TextView *view)
{
    if (const auto *announcer = view->findChild<Announcer *>(u"announcer"_s, Qt::FindDirectChildrenOnly))
        return announcer->window();
    return {0, std::min<qsizetype>(view->buffer().utf16size(), INT_MAX)};
}

QAccessibleInterface *factory(const QString &key, QObject *object)
{
    if (key == u"TextView"_s) {
        if (auto *view = qobject_cast<TextView *>(object))
            return new TextViewAccessible(view);
    }
    return nullptr;
}

}  // namespace

TextViewAccessible::TextViewAccessible(TextView *view)
    : QAccessibleWidget(view, QAccessible::EditableText)
{}

void TextViewAccessible::attach(TextView *view)
{
    [[maybe_unused]] static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    new Announcer(view);
}

void TextViewAccessible::setsink(Sink to)
{
    sink = to;
}

TextView *TextViewAccessible::view() const
{
    return static_cast<TextView *>(widget());
}

void *TextViewAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State TextViewAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !view()->isreadonly();
    state.readOnly = view()->isreadonly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString TextViewAccessible::text(QAccessible::Text type) const
{
    if (type == QAccessible::Value)
        return {};
    return QAccessibleWidget::text(type);
}

void TextViewAccessible::selection(int selectionIndex, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (selectionIndex != 0 || !view()->hasselection())
        return;
    const TextBuffer &buffer = view()->buffer();
    const qsizetype anchor = buffer.toutf16(view()->anchor());
    const qsizetype caret = buffer.toutf16(view()->caret());
    const Window window = windowof(view());
    *startOffset = window.toaccessible(std::min(anchor, caret));
    *endOffset = window.toaccessible(std::max(anchor, caret));
}

int TextViewAccessible::selectionCount() const
{
    return view()->hasselection() ? 1 : 0;
}

void TextViewAccessible::addSelection(int startOffset, int endOffset)
{
    setSelection(0, startOffset, endOffset);  // one selection: a new one takes the old one's place
}

void TextViewAccessible::removeSelection(int selectionIndex)
{
    if (selectionIndex == 0)
        view()->setcaret(view()->caret());
}

void TextViewAccessible::setSelection(int selectionIndex, int startOffset, int endOffset)
{
    if (selectionIndex != 0)
        return;
    const TextBuffer &buffer = view()->buffer();
    const Window window = windowof(view());
    view()->setselection(buffer.fromutf16(window.fromaccessible(startOffset)),
                         buffer.fromutf16(window.fromaccessible(endOffset)));
}

int TextViewAccessible::cursorPosition() const
{
    return windowof(view()).toaccessible(view()->buffer().toutf16(view()->caret()));
}

void TextViewAccessible::setCursorPosition(int position)
{
    view()->setcaret(view()->buffer().fromutf16(windowof(view()).fromaccessible(position)));
}

QString TextViewAccessible::text(int startOffset, int endOffset) const
{
    const Window window = windowof(view());
    return textof(view()->buffer(), window.fromaccessible(startOffset),
                  endOffset == -1 ? window.start + window.count : window.fromaccessible(endOffset));
}

QString TextViewAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                             int *endOffset) const
{
    return boundarytext(view(), windowof(view()), Which::Before, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                            int *endOffset) const
{
    return boundarytext(view(), windowof(view()), Which::After, offset, boundaryType, startOffset, endOffset);
}

QString TextViewAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                                         int *endOffset) const
{
    return boundarytext(view(), windowof(view()), Which::At, offset, boundaryType, startOffset, endOffset);
}

int TextViewAccessible::characterCount() const
{
    return int(windowof(view()).count);
}

QRect TextViewAccessible::characterRect(int offset) const
{
    const TextBuffer &buffer = view()->buffer();
    const Window window = windowof(view());
    if (offset < 0 || offset > window.count)
        return {};
    const qsizetype start = buffer.fromutf16(window.fromaccessible(offset));
    QRectF rect = view()->caretrect(start);
    if (rect.isEmpty())
        return {};
    // As wide as the character when it ends on the same screen line; a caret's width otherwise.
    const qsizetype end = buffer.characterend(start + 1);
    if (start < buffer.size() && buffer.at(start) != '\n') {
        const QRectF after = view()->caretrect(end);
        if (!after.isEmpty() && after.top() == rect.top())
            rect = QRectF(std::min(rect.left(), after.left()), rect.top(), std::abs(after.left() - rect.left()),
                          rect.height());
    }
    const QRect shown = rect.toAlignedRect();
    return QRect(view()->viewport()->mapToGlobal(shown.topLeft()), shown.size());
}

int TextViewAccessible::offsetAtPoint(const QPoint &point) const
{
    const QPoint inside = view()->viewport()->mapFromGlobal(point);
    if (!view()->viewport()->rect().contains(inside))
        return -1;
    return windowof(view()).toaccessible(view()->buffer().toutf16(view()->offsetat(inside)));
}

void TextViewAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    const TextBuffer &buffer = view()->buffer();
    const Window window = windowof(view());
    // The end first, so that the start is on screen when both cannot be.
    view()->ensurevisible(buffer.fromutf16(window.fromaccessible(endIndex)));
    view()->ensurevisible(buffer.fromutf16(window.fromaccessible(startIndex)));
}

QString TextViewAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    const int count = characterCount();
    if (offset < -1 || offset > count) {
        *startOffset = *endOffset = -1;
        return {};
    }
    *startOffset = 0;
    *endOffset = count;
    const QFont font = view()->font();
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize() * 72.0 / view()->logicalDpiY();
    return u"font-family:\"%1\";font-size:%2pt;"_s.arg(font.family()).arg(points);
}

void TextViewAccessible::deleteText(int startOffset, int endOffset)
{
    replaceText(startOffset, endOffset, {});
}

void TextViewAccessible::insertText(int offset, const QString &text)
{
    replaceText(offset, offset, text);
}

void TextViewAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    if (view()->isreadonly())
        return;
    const TextBuffer &buffer = view()->buffer();
    const Window window = windowof(view());
    const qsizetype from = buffer.fromutf16(window.fromaccessible(startOffset));
    const qsizetype to = buffer.fromutf16(window.fromaccessible(endOffset));
    view()->replace(std::min(from, to), std::max(from, to), text);
}
