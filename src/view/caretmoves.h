// Where the caret goes: the moves by character, cluster, word, row and line, worked out over the
// layout engine and the text, apart from any widget. Every position is a byte offset on a
// character boundary, and every move stops between grapheme clusters.
#pragma once

#include "view/layoutengine.h"

#include <QTextLayout>

#include <utility>

class TextBuffer;

class CaretMoves
{
public:
    // The engine must show text.
    CaretMoves(LayoutEngine &layouts, const TextBuffer &shown);

    // Logically on or back by a character or a word (QTextLayout's modes), across line breaks.
    qsizetype next(qsizetype offset, QTextLayout::CursorMode mode) const;
    qsizetype previous(qsizetype offset, QTextLayout::CursorMode mode) const;
    // A word move as the arrow points, out to the edge of the cluster it lands in.
    qsizetype word(qsizetype offset, bool right) const;
    // One step as the line shows it: Right and Left in a line of either direction.
    qsizetype visual(qsizetype offset, bool right) const;
    // rows screen rows down (up when negative), to the cluster boundary nearest to x.
    qsizetype vertical(qsizetype offset, int rows, qreal x) const;
    qreal x(qsizetype offset) const;  // of the caret at offset, in its row
    // The screen row that holds offset, [first, second); End stops before a wrapping space.
    std::pair<qsizetype, qsizetype> row(qsizetype offset) const;
    qsizetype rowend(qsizetype offset) const;
    // The word under offset as a double click takes it.
    std::pair<qsizetype, qsizetype> wordat(qsizetype offset) const;
    // Whether the line that shows offset runs from the right.
    bool righttoleft(qsizetype offset) const;

private:
    qsizetype clusteredge(qsizetype offset, bool forward) const;

    LayoutEngine &engine;
    const TextBuffer &text;
};
