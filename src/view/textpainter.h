// Painting what the layout engine laid out: the rows from the top one down, the selection with a
// selected line break, the caret, and where a drag would drop.
#pragma once

#include "view/layoutengine.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QRect>

class QPainter;
class TextBuffer;

class TextPainter
{
public:
    // Around the text, as in Qt's own text widgets.
    static constexpr qreal margin = 4;

    // What one paint shows, in byte offsets.
    struct Scene
    {
        qsizetype caret = 0;
        qsizetype anchor = 0;
        bool caretshown = false;  // blinked on, in a focused view
        int preeditcaret = 0;  // the caret's index within text being composed
        qsizetype dropat = -1;  // a caret that does not blink; -1: none
        QBrush highlight;
        QBrush highlightedtext;
        QColor textcolor;
        QFont font;
        QRect area;  // the viewport
        QRect exposed;  // the part to paint again
    };

    TextPainter(LayoutEngine &layouts, const TextBuffer &shown);

    void paint(QPainter &painter, const Scene &scene) const;

private:
    void paintselectedbreak(QPainter &painter, const LayoutEngine::Layout &layout, QPointF origin,
                            const Scene &scene) const;

    LayoutEngine &engine;
    const TextBuffer &text;
};
