// A text view shown on screen with a text and the keyboard focus, for the tests that click, drag,
// scroll and paint it, and the screen rows it shows, found through the view's own answers.
#pragma once

#include "document/textbuffer.h"
#include "view/textview.h"

#include <QByteArrayView>
#include <QSize>
#include <QTest>

#include <vector>

// View is TextView or a test's subclass of it.
template<typename View = TextView>
struct ShownView
{
    View view;

    explicit ShownView(QByteArrayView text, QSize size = QSize(400, 300))
    {
        view.resize(size);
        view.setbuffer(TextBuffer(text));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the view was never shown");
        view.setFocus();
    }
    // The same with the text from anchor to caret selected.
    ShownView(QByteArrayView text, qsizetype anchor, qsizetype caret, QSize size = QSize(400, 300))
        : ShownView(text, size)
    {
        view.setselection(anchor, caret);
    }

    QWidget *viewport() const { return view.viewport(); }
    // The middle of the caret at offset, in the viewport.
    QPoint pointof(qsizetype offset) { return view.caretrect(offset).center().toPoint(); }
    // The start of the row at the top of the view.
    qsizetype top() { return view.offsetat(QPointF(5, 5)); }
    qsizetype nextrow(qsizetype rowstart)
    {
        const qsizetype end = view.visualline(rowstart).second;
        return end < view.buffer().size() && view.buffer().at(end) == '\n' ? end + 1 : end;
    }
    // The starts of count rows from the one that holds offset down.
    std::vector<qsizetype> rowsfrom(qsizetype offset, int count)
    {
        std::vector<qsizetype> starts{view.visualline(offset).first};
        while (int(starts.size()) < count)
            starts.push_back(nextrow(starts.back()));
        return starts;
    }
    qsizetype rowcount()
    {
        qsizetype rows = 1;
        for (qsizetype start = 0; view.visualline(start).second < view.buffer().size(); start = nextrow(start))
            ++rows;
        return rows;
    }
};
