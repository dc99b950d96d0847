// The text view's paint: a walk over the rows on screen, drawing each laid-out unit once.
#include "view/textpainter.h"
#include "document/textbuffer.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLine>

TextPainter::TextPainter(LayoutEngine &layouts, const TextBuffer &shown)
    : engine(layouts)
    , text(shown)
{}

void TextPainter::paint(QPainter &painter, const Scene &scene) const
{
    // The top margin stays clear: a row scrolled above the top shows nothing of itself there.
    const QRect clip = scene.exposed & scene.area.adjusted(0, int(margin), 0, 0);
    painter.setClipRect(clip);
    const qsizetype selectionstart = std::min(scene.caret, scene.anchor);
    const qsizetype selectionend = std::max(scene.caret, scene.anchor);
    QTextCharFormat selected;
    selected.setBackground(scene.highlight);
    selected.setForeground(scene.highlightedtext);
    const ScrollUnits::Unit caretunit = engine.unitat(scene.caret);
    const bool dropshown = scene.dropat >= 0 && scene.dropat <= text.size();
    const ScrollUnits::Unit dropunit = dropshown ? engine.unitat(scene.dropat) : ScrollUnits::Unit{};
    painter.setPen(scene.textcolor);

    const LayoutEngine::Row top = engine.top();
    qreal y = margin - engine.line(top).y();
    for (LayoutEngine::Row row{top.unit, 0}; y < scene.area.height();) {
        const LayoutEngine::Layout &layout = engine.layout(row.unit);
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
        if (selectionstart <= layout.end && selectionend > layout.end && layout.end < text.size()
            && text.at(layout.end) == '\n')
            paintselectedbreak(painter, layout, origin, scene);
        if (row.unit == caretunit && scene.caretshown)
            layout.layout.drawCursor(&painter, origin, layout.index(scene.caret) + scene.preeditcaret, 1);
        // Where a drag would drop shows with or without the focus.
        if (dropshown && row.unit == dropunit)
            layout.layout.drawCursor(&painter, origin, layout.index(scene.dropat), 1);
        y += layout.height;
        row.textline = layout.layout.lineCount() - 1;
        if (!engine.nextrow(row))
            break;
    }
}

void TextPainter::paintselectedbreak(QPainter &painter, const LayoutEngine::Layout &layout, QPointF origin,
                                     const Scene &scene) const
{
    const QTextLine last = layout.layout.lineAt(layout.layout.lineCount() - 1);
    const qreal space = QFontMetricsF(scene.font).horizontalAdvance(u' ');
    const bool righttoleft = layout.layout.textOption().textDirection() == Qt::RightToLeft;
    const qreal x
        = righttoleft ? last.x() + last.width() - last.naturalTextWidth() - space : last.x() + last.naturalTextWidth();
    painter.fillRect(QRectF(origin.x() + x, origin.y() + last.y(), space, last.height()), scene.highlight);
}
