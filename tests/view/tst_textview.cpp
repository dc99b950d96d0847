// The text view on its own: scroll units of long lines, wrapping, scrolling and the mouse.
#include "scrollunits.h"
#include "textview.h"

#include <QRandomGenerator>
#include <QScrollBar>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The units a text should have, counted the slow way.
qsizetype expectedunits(const TextBuffer &text)
{
    qsizetype count = 0;
    for (qsizetype line = 0; line < text.linecount(); ++line)
        count += ScrollUnits::segments(text, line);
    return count;
}

QByteArray longline(qsizetype length, char fill = 'x')
{
    QByteArray bytes(length, fill);
    for (qsizetype at = 7; at < length; at += 11)
        bytes[at] = ' ';
    return bytes;
}

struct ShownView
{
    TextView view;

    explicit ShownView(QByteArrayView text, QSize size = QSize(400, 300))
    {
        view.resize(size);
        view.settext(TextBuffer(text));
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            qFatal("the view was never shown");
        view.setFocus();
    }
    QWidget *viewport() const { return view.viewport(); }
    QPoint pointof(qsizetype offset) { return view.caretrect(offset).center().toPoint(); }
};

}  // namespace

class tst_TextView : public QObject
{
    Q_OBJECT

private slots:
    void scrollUnitsFollowEdits_data();
    void scrollUnitsFollowEdits();
    void segmentsCoverTheirLine();
    void longLineScrollsToItsEnd();
    void widthChangeKeepsTheFirstVisibleText();
    void pageDownMovesByAScreen();
    void wheelScrolls();
    void mouseSelects_data();
    void mouseSelects();
    void dragPastTheEdgeScrolls();
};

void tst_TextView::scrollUnitsFollowEdits_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 6; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

// Lines grow past a segment and shrink back, split and join; the units always match a recount.
void tst_TextView::scrollUnitsFollowEdits()
{
    QFETCH(int, seed);
    QRandomGenerator random(seed);
    TextBuffer text(longline(3 * ScrollUnits::segmentsize) + "\nshort\n" + longline(ScrollUnits::segmentsize + 5));
    ScrollUnits units;
    units.rebuild(text);
    for (int step = 0; step < 200; ++step) {
        const qsizetype from = random.bounded(int(text.size() + 1));
        const qsizetype to = std::min(text.size(), from + random.bounded(int(ScrollUnits::segmentsize * 2)));
        QByteArray inserted;
        if (random.bounded(2))
            inserted = longline(random.bounded(int(ScrollUnits::segmentsize * 2)));
        if (random.bounded(3) == 0)
            inserted.insert(random.bounded(int(inserted.size() + 1)), "\n");
        const qsizetype firstline = text.lineat(from);
        const qsizetype removed = text.lineat(to) - firstline;
        QVERIFY(text.replace(from, to, inserted));
        units.update(text, firstline, removed, inserted.count('\n'));
        QCOMPARE(units.count(), expectedunits(text));
        for (qsizetype number = 0; number < units.count(); ++number)
            QCOMPARE(units.number(units.unit(number)), number);
    }
}

void tst_TextView::segmentsCoverTheirLine()
{
    const QByteArray line = longline(5 * ScrollUnits::segmentsize + 123) + "é" + longline(ScrollUnits::segmentsize);
    const TextBuffer text(line);
    qsizetype end = 0;
    for (qsizetype segment = 0; segment < ScrollUnits::segments(text, 0); ++segment) {
        const auto [from, to] = ScrollUnits::range(text, {0, segment});
        QCOMPARE(from, end);
        QVERIFY(to > from);
        // A boundary moves back by at most a kilobyte, to a space.
        QVERIFY(to - from <= ScrollUnits::segmentsize + 1024);
        QCOMPARE(ScrollUnits::unitat(text, from).segment, segment);
        end = to;
    }
    QCOMPARE(end, text.size());
}

// A file of one 10 MB line opens, and Ctrl+End takes the caret to its end, on screen.
void tst_TextView::longLineScrollsToItsEnd()
{
    ShownView shown(longline(10'000'000));
    QVERIFY(shown.view.verticalScrollBar()->maximum() > 300);
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shown.view.caret(), qsizetype(10'000'000));
    QVERIFY(!shown.view.caretrect(shown.view.caret()).isEmpty());
    QCOMPARE(shown.view.verticalScrollBar()->value(), shown.view.verticalScrollBar()->maximum());
    QTest::keyClick(&shown.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(shown.view.verticalScrollBar()->value(), 0);
}

void tst_TextView::widthChangeKeepsTheFirstVisibleText()
{
    QByteArray text;
    for (int line = 0; line < 400; ++line)
        text += "line " + QByteArray::number(line) + ' ' + longline(200) + '\n';
    ShownView shown(text);
    shown.view.verticalScrollBar()->setValue(800);
    const qsizetype first = shown.view.offsetat(QPointF(5, 5));
    QVERIFY(shown.view.text().lineat(first) > 100);
    shown.view.resize(250, 300);
    const qsizetype after = shown.view.offsetat(QPointF(5, 5));
    QVERIFY(after <= first);
    QVERIFY(!shown.view.caretrect(first).isEmpty());
}

void tst_TextView::pageDownMovesByAScreen()
{
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    ShownView shown(text);
    QTest::keyClick(&shown.view, Qt::Key_PageDown);
    const qsizetype line = shown.view.text().lineat(shown.view.caret());
    QVERIFY(line > 5);
    QVERIFY(!shown.view.caretrect(shown.view.caret()).isEmpty());
    QTest::keyClick(&shown.view, Qt::Key_PageUp);
    QCOMPARE(shown.view.caret(), 0);
}

void tst_TextView::wheelScrolls()
{
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    ShownView shown(text);
    QWheelEvent wheel(QPointF(50, 50), shown.viewport()->mapToGlobal(QPointF(50, 50)), {}, QPoint(0, -120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(shown.viewport(), &wheel);
    QCOMPARE(shown.view.verticalScrollBar()->value(), QApplication::wheelScrollLines());
}

void tst_TextView::mouseSelects_data()
{
    QTest::addColumn<QString>("gesture");
    QTest::addColumn<QByteArray>("selected");
    QTest::newRow("click places the caret") << u"click"_s << QByteArray();
    QTest::newRow("shift click extends") << u"shift click"_s << QByteArray("second line\nthird ");
    QTest::newRow("double click selects a word") << u"double click"_s << QByteArray("line");
    QTest::newRow("triple click selects the line and its break") << u"triple click"_s << QByteArray("second line\n");
    QTest::newRow("drag selects") << u"drag"_s << QByteArray("second line\nthird ");
}

void tst_TextView::mouseSelects()
{
    QFETCH(QString, gesture);
    QFETCH(QByteArray, selected);
    const QByteArray text = "first line\nsecond line\nthird line\n";
    ShownView shown(text);
    const qsizetype second = text.indexOf("second");
    const qsizetype third = text.indexOf("third") + 6;
    const QPoint start = shown.pointof(second) + QPoint(1, 0);
    const QPoint inword = shown.pointof(second + 8);
    if (gesture == u"click") {
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, inword);
        QCOMPARE(shown.view.caret(), second + 8);
    } else if (gesture == u"shift click") {
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, Qt::ShiftModifier, shown.pointof(third));
    } else if (gesture == u"double click") {
        QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, inword);
    } else if (gesture == u"triple click") {
        QTest::mouseDClick(shown.viewport(), Qt::LeftButton, {}, inword);
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, inword);
    } else {
        QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, start);
        QTest::mouseMove(shown.viewport(), shown.pointof(third));
        QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, shown.pointof(third));
    }
    QCOMPARE(shown.view.selectedtext(), selected);
}

void tst_TextView::dragPastTheEdgeScrolls()
{
    QByteArray text;
    for (int line = 0; line < 1000; ++line)
        text += "line " + QByteArray::number(line) + '\n';
    ShownView shown(text);
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    QMouseEvent below(QEvent::MouseMove, QPointF(10, shown.viewport()->height() + 40),
                      shown.viewport()->mapToGlobal(QPointF(10, shown.viewport()->height() + 40)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shown.viewport(), &below);
    QTRY_VERIFY(shown.view.verticalScrollBar()->value() > 20);
    QVERIFY(shown.view.text().lineat(shown.view.caret()) > 20);
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
}

QTEST_MAIN(tst_TextView)
#include "tst_textview.moc"
