// The caret's moves over laid-out text: Qt's cursor steps, kept to cluster boundaries and carried
// across lines and the segments of a long line.
#include "view/caretmoves.h"
#include "document/textbuffer.h"

#include <QTextLine>

namespace {

using Unit = ScrollUnits::Unit;
using Layout = LayoutEngine::Layout;
using Row = LayoutEngine::Row;

bool runsfromright(const QTextLayout &layout)
{
    return layout.textOption().textDirection() == Qt::RightToLeft;
}

// The punctuation that a word move steps over as a run of its own, as QTextLayout takes it.
bool iswordseparator(QChar c)
{
    return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c);
}

}  // namespace

CaretMoves::CaretMoves(LayoutEngine &layouts, const TextBuffer &shown)
    : engine(layouts)
    , text(shown)
{}

qsizetype CaretMoves::next(qsizetype offset, QTextLayout::CursorMode mode) const
{
    const Unit unit = engine.unitat(offset);
    const Layout &layout = engine.layout(unit);
    const int index = layout.index(offset);
    if (index < layout.string.size())
        return layout.offset(layout.layout.nextCursorPosition(index, mode));
    return unit.line + 1 < text.linecount() ? text.linestart(unit.line + 1) : offset;
}

qsizetype CaretMoves::previous(qsizetype offset, QTextLayout::CursorMode mode) const
{
    Unit unit = engine.unitat(offset);
    if (offset == engine.layout(unit).start) {
        if (unit.segment == 0)
            return unit.line > 0 ? text.lineend(unit.line - 1) : offset;
        --unit.segment;
    }
    const Layout &layout = engine.layout(unit);
    return layout.offset(layout.layout.previousCursorPosition(layout.index(offset), mode));
}

// Ctrl+Right and Ctrl+Left point along the line as it shows: in a right-to-left line, Ctrl+Left
// goes on to the next word, as in Qt's own widgets.
qsizetype CaretMoves::word(qsizetype offset, bool right) const
{
    const bool onward = right != righttoleft(offset);
    const qsizetype moved = onward ? next(offset, QTextLayout::SkipWords) : previous(offset, QTextLayout::SkipWords);
    return clusteredge(moved, onward);
}

// Word boundaries can fall inside a cluster (a space followed by a combining mark or a skin tone):
// the caret goes on to the cluster's edge in the direction it moved.
qsizetype CaretMoves::clusteredge(qsizetype offset, bool forward) const
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const int index = layout.index(offset);
    if (LayoutEngine::atclusterboundary(layout.layout, index))
        return offset;
    return layout.offset(forward ? layout.layout.nextCursorPosition(index)
                                 : layout.layout.previousCursorPosition(index));
}

qsizetype CaretMoves::visual(qsizetype offset, bool right) const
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
    if (right != runsfromright(shaped)) {
        if (unit.segment + 1 < engine.segments(unit.line))
            return layout.end;
        return unit.line + 1 < text.linecount() ? text.linestart(unit.line + 1) : offset;
    }
    if (unit.segment > 0)
        return previous(layout.start, QTextLayout::SkipCharacters);
    return unit.line > 0 ? text.lineend(unit.line - 1) : offset;
}

qreal CaretMoves::x(qsizetype offset) const
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const int index = layout.index(offset);
    return layout.layout.lineForTextPosition(index).cursorToX(index);
}

qsizetype CaretMoves::vertical(qsizetype offset, int rows, qreal towardx) const
{
    Row at = engine.rowat(offset);
    for (; rows > 0; --rows) {
        if (!engine.nextrow(at))
            return text.size();
    }
    for (; rows < 0; ++rows) {
        if (!engine.previousrow(at))
            return 0;
    }
    const Layout &layout = engine.layout(at.unit);
    return layout.offset(LayoutEngine::cursorat(layout.layout, layout.layout.lineAt(at.textline), towardx));
}

std::pair<qsizetype, qsizetype> CaretMoves::row(qsizetype offset) const
{
    const Row at = engine.rowat(offset);
    const Layout &layout = engine.layout(at.unit);
    const QTextLine shown = layout.layout.lineAt(at.textline);
    return {layout.offset(shown.textStart()), layout.offset(shown.textStart() + shown.textLength())};
}

qsizetype CaretMoves::rowend(qsizetype offset) const
{
    const Row at = engine.rowat(offset);
    const Layout &layout = engine.layout(at.unit);
    const QTextLine shown = layout.layout.lineAt(at.textline);
    int end = shown.textStart() + shown.textLength();
    // A row wrapped at a space ends before it, so that End stays on the row. Any other wrapped row,
    // a word broken because it is wider than the view or a break after a hyphen or between
    // ideographs, ends after its last character, which is where the next row starts.
    const bool wrapped = at.textline + 1 < layout.layout.lineCount() && end > shown.textStart();
    if (wrapped && layout.string.at(end - 1).isSpace())
        end = layout.layout.previousCursorPosition(end);
    return layout.offset(end);
}

// Back to where Ctrl+Left would go from just past offset (so that a caret at a word's end keeps that
// word, not the space after it), then on over the word's letters, or over a run of punctuation: the
// word as Qt's text widgets take it on a double click, with the boundaries of the word moves, and
// like them out to the edges of the clusters they fall in.
std::pair<qsizetype, qsizetype> CaretMoves::wordat(qsizetype offset) const
{
    const Layout &layout = engine.layout(engine.unitat(offset));
    const QString &string = layout.string;
    const int length = int(string.size());
    int start = layout.index(offset);
    const bool afterlast
        = start == length && start > 0 && (string[start - 1].isSpace() || iswordseparator(string[start - 1]));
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

bool CaretMoves::righttoleft(qsizetype offset) const
{
    return runsfromright(engine.layout(engine.unitat(offset)).layout);
}
