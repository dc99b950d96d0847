// The text view on its own: scroll units of long lines, wrapping, scrolling, the mouse, input
// methods, what is painted, the context menu and the documents it shows.
#include "document/memorycalls.h"
#include "document/textdocument.h"
#include "shownview.h"
#include "texts.h"
#include "view/scrollunits.h"
#include "view/textview.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QMenu>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <sys/mman.h>

using namespace Qt::StringLiterals;

namespace {

// The units a text should have, counted the slow way, line by line, each line's pieces covering it.
qsizetype expectedunits(const ScrollUnits &units, const TextBuffer &text)
{
    // The result is -1, which no count of units can equal, as soon as a piece leaves a gap,
    // overlaps, runs backwards or exceeds three segments. An empty piece is accepted only as the
    // single piece of an empty line.
    qsizetype count = 0;
    for (qsizetype line = 0; line < text.linecount(); ++line) {
        qsizetype end = text.linestart(line);
        for (qsizetype segment = 0; segment < units.segments(line); ++segment) {
            const auto [from, to] = units.range(text, {line, segment});
            const bool empty = to == from && units.segments(line) > 1;
            if (from != end || to < from || empty || to - from > 3 * ScrollUnits::segmentsize)
                return -1;
            end = to;
        }
        // The pieces have to stop at the end of the line's text; one that falls short fails here,
        // after the loop over the segments found no fault between them.
        if (end != text.lineend(line))
            return -1;
        count += units.segments(line);
    }
    return count;
}

// Spaces fall at 7, 18, 29 and so on, so the first word has seven characters and the later full
// ones ten. The result has exactly the length asked for; below eight bytes it holds no space at
// all.
QByteArray longline(qsizetype length, char fill = 'x')
{
    QByteArray bytes(length, fill);
    for (qsizetype at = 7; at < length; at += 11)
        bytes[at] = ' ';
    return bytes;
}

// Paragraphs of words, one to a line, each wrapping into some thirty rows at 400 pixels.
QByteArray paragraphs(int count)
{
    // The seed is fixed, so the paragraphs, and with them the rows the tests count, are the same
    // in each run.
    QRandomGenerator random(7);
    QByteArray text;
    for (int paragraph = 0; paragraph < count; ++paragraph)
        text += words(1850, random) + '\n';
    return text;
}

// A turn of 120 is one notch, and a negative y scrolls down. The event is delivered directly, not
// queued, so the caller can check the scroll position as soon as this returns.
void wheel(QWidget *viewport, QPoint angle, QPoint pixels = {})
{
    const QPointF at(50, 50);
    QWheelEvent event(at, viewport->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(viewport, &event);
}

// The pixels of the viewport's rect that pass a test, as the viewport was last painted.
template<typename Test>
int countpixels(QWidget *viewport, QRectF rect, Test test)
{
    const QImage image = viewport->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const qreal ratio = image.devicePixelRatio();
    // The grabbed image is in device pixels while the rect is in widget coordinates: at a ratio of
    // 2, a rect 10 wide covers 20 pixels. Rounding goes outwards and the result is clipped to the
    // image, so a rect wholly outside counts 0.
    const QRect pixels = QRectF(rect.topLeft() * ratio, rect.size() * ratio).toAlignedRect() & image.rect();
    int count = 0;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            count += test(QColor(image.pixel(x, y))) ? 1 : 0;
    }
    return count;
}

}  // namespace

class tst_TextView : public QObject
{
    Q_OBJECT

private slots:
    void editsThatFindNoMemoryChangeNothing_data();
    void editsThatFindNoMemoryChangeNothing();
    // QTest calls this slot once before the tests, wherever it is declared. The other tests run in
    // the order of their declaration, each after its _data slot.
    void initTestCase();
    void memoryForEditsIsReadyWhileIdle();
    void scrollUnitsFollowEdits_data();
    void scrollUnitsFollowEdits();
    void segmentsCoverTheirLine();
    void longLineScrollsToItsEnd();
    void widthChangeKeepsTheFirstVisibleText();
    void pageDownMovesByAScreen();
    void wheelScrolls();
    void scrollBarCountsRows_data();
    void scrollBarCountsRows();
    void smallWheelStepsAddUp_data();
    void smallWheelStepsAddUp();
    void clickEndsThePreedit();
    void preeditAtTheBottomPaints_data();
    void preeditAtTheBottomPaints();
    void controlCharactersShow_data();
    void controlCharactersShow();
    void selectedBreaksShow_data();
    void selectedBreaksShow();
    void contextMenuShowsKeys_data();
    void contextMenuShowsKeys();
    void typingReplacesAHugeSelection_data();
    void typingReplacesAHugeSelection();
    void documentsSwapAndGo();
    void mouseSelects_data();
    void mouseSelects();
    void dragPastTheEdgeScrolls();
    void longLinesWrapAtTheWidth_data();
    void longLinesWrapAtTheWidth();
};

// The setting holds for the whole application, and the expected rows of smallWheelStepsAddUp are
// written for three rows a notch; another number here would make them wrong.
void tst_TextView::initTestCase()
{
    // A notch of the wheel scrolls three rows, as on most desktops.
    QApplication::setWheelScrollLines(3);
}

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
    // The starting lines are one of several segments, one far below a segment and one just above
    // it, so early edits already cross the limit in both directions.
    TextBuffer text(longline(3 * ScrollUnits::segmentsize) + "\nshort\n" + longline(ScrollUnits::segmentsize + 5));
    ScrollUnits units;
    units.rebuild(text);
    for (int step = 0; step < 200; ++step) {
        // The bound is size + 1, so an edit can also start at the very end. That appends, and it
        // keeps the call valid once the text has become empty.
        const qsizetype from = random.bounded(int(text.size() + 1));
        const qsizetype to = std::min(text.size(), from + random.bounded(int(ScrollUnits::segmentsize * 2)));
        QByteArray inserted;
        // Half the steps insert text and a third add a line break, independently of each other. A
        // step with neither only deletes, or does nothing when from and to are equal.
        if (random.bounded(2))
            inserted = longline(random.bounded(int(ScrollUnits::segmentsize * 2)));
        if (random.bounded(3) == 0)
            inserted.insert(random.bounded(int(inserted.size() + 1)), "\n");
        const qsizetype firstline = text.lineat(from);
        const qsizetype removed = text.lineat(to) - firstline;
        QVERIFY(text.replace(from, to, inserted));
        TextChange change;
        change.from = from;
        change.removed = to - from;
        change.inserted = inserted.size();
        change.firstline = firstline;
        change.removedlines = removed;
        change.addedlines = inserted.count('\n');
        // The units are told only after the text has changed, since update reads the new text
        // along with the change.
        units.update(text, change);
        QCOMPARE(units.count(), expectedunits(units, text));
        // Going from a number to its unit and back must give the same number, for each unit after
        // each edit; a matching count alone would not show units out of order.
        for (qsizetype number = 0; number < units.count(); ++number)
            QCOMPARE(units.number(units.unit(number)), number);
    }
}

void tst_TextView::segmentsCoverTheirLine()
{
    // The two-byte character puts something other than ASCII between the long runs, and the odd
    // 123 bytes keep the line's length from being a multiple of the segment size.
    const QByteArray line = longline(5 * ScrollUnits::segmentsize + 123) + "é" + longline(ScrollUnits::segmentsize);
    const TextBuffer text(line);
    ScrollUnits units;
    units.rebuild(text);
    qsizetype end = 0;
    for (qsizetype segment = 0; segment < units.segments(0); ++segment) {
        const auto [from, to] = units.range(text, {0, segment});
        QCOMPARE(from, end);
        QVERIFY(to > from);
        // A cut moves back by at most a kilobyte, to a space; the last piece takes up to half a piece more.
        QVERIFY(to - from <= ScrollUnits::segmentsize * 3 / 2);
        // The offset where a piece starts belongs to that piece and not to the one ending there.
        // Without this rule an offset at a cut would have two units.
        QCOMPARE(units.unitat(text, from).segment, segment);
        end = to;
    }
    QCOMPARE(end, text.size());
}

// A file of one 10 MB line opens, and Ctrl+End takes the caret to its end, on screen.
void tst_TextView::longLineScrollsToItsEnd()
{
    ShownView shown(longline(10'000'000));
    // A bar that counted the text as one line would have nearly no range; the bound shows that the
    // pieces of the line are counted.
    QVERIFY(shown.view.verticalScrollBar()->maximum() > 300);
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shown.view.caret(), qsizetype(10'000'000));
    // An empty caretrect means that the offset is not on screen. The tests below use it the same
    // way to ask whether some text is visible.
    QVERIFY(!shown.view.caretrect(shown.view.caret()).isEmpty());
    QCOMPARE(shown.view.verticalScrollBar()->value(), shown.view.verticalScrollBar()->maximum());
    QTest::keyClick(&shown.view, Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(shown.view.verticalScrollBar()->value(), 0);
}

// Once the caret moves in a large text, and again after each edit, idle time gets the memory for
// edits far away ready; edits at both ends then take it. A text only shown, or read-only, takes no
// memory for edits.
void tst_TextView::memoryForEditsIsReadyWhileIdle()
{
    const QByteArray text = numberedlines(400'000, " of a text long enough to take a few chunks");
    ShownView shown(text);
    // Waiting runs the event loop, which gives idle work time to happen. The check after it is
    // then a real one: the view had its chance and still prepared nothing.
    QTest::qWait(50);
    QVERIFY(!shown.view.buffer().prepared());
    QTest::keyClick(&shown.view, Qt::Key_Down);
    QTRY_VERIFY(shown.view.buffer().prepared());
    // The caret goes to the end for one edit and then to the start for two, so the edits land as
    // far apart as the text allows.
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&shown.view, Qt::Key_Y);
    QTRY_VERIFY(shown.view.buffer().prepared());
    QTest::keyClick(&shown.view, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(&shown.view, Qt::Key_X);
    QTest::keyClick(&shown.view, Qt::Key_Return);
    QCOMPARE(shown.view.buffer().utf8(0, 8), "x\nline 0"_ba);
    // The numbered lines are 0 to 399,999, each with its break, so the empty last line was number
    // 400,000. The typed "x" and line break push it one line and two bytes further, and the "y"
    // typed there earlier is its only byte.
    QCOMPARE(shown.view.buffer().linestart(400'001), text.size() + 2);
    QCOMPARE(shown.view.buffer().utf8(text.size() + 2, text.size() + 3), "y"_ba);
    QTRY_VERIFY(shown.view.buffer().prepared());

    // Read-only is set before the new buffer arrives, so the view never holds this text in an
    // editable state with a moved caret. Ctrl+End still moves the caret here, which shows that a
    // move alone is not enough.
    shown.view.setreadonly(true);
    shown.view.setbuffer(TextBuffer(text));
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QCOMPARE(shown.view.caret(), text.size());
    QTest::qWait(100);
    QVERIFY(!shown.view.buffer().prepared());
    // Editable again, as an Open leaves it: still no memory until the caret moves.
    shown.view.setreadonly(false);
    QTest::qWait(100);
    QVERIFY(!shown.view.buffer().prepared());
    QTest::keyClick(&shown.view, Qt::Key_Up);
    QTRY_VERIFY(shown.view.buffer().prepared());
}

void tst_TextView::widthChangeKeepsTheFirstVisibleText()
{
    const QByteArray text = numberedlines(400, ' ' + longline(200));
    ShownView shown(text);
    // Each line wraps into several rows, so 800 rows down is well inside the text; the check on
    // the line number confirms that the view really went there before its width changes.
    shown.view.verticalScrollBar()->setValue(800);
    const qsizetype first = shown.view.offsetat(QPointF(5, 5));
    QVERIFY(shown.view.buffer().lineat(first) > 100);
    shown.view.resize(250, 300);
    const qsizetype after = shown.view.offsetat(QPointF(5, 5));
    // At the new width the row that holds the old first offset may begin earlier in the line. The
    // top can therefore move back a little, but never past that offset, which must still be
    // visible.
    QVERIFY(after <= first);
    QVERIFY(!shown.view.caretrect(first).isEmpty());
}

void tst_TextView::pageDownMovesByAScreen()
{
    const QByteArray text = numberedlines(1000);
    ShownView shown(text);
    QTest::keyClick(&shown.view, Qt::Key_PageDown);
    const qsizetype line = shown.view.buffer().lineat(shown.view.caret());
    QVERIFY(line > 5);
    QVERIFY(!shown.view.caretrect(shown.view.caret()).isEmpty());
    QTest::keyClick(&shown.view, Qt::Key_PageUp);
    QCOMPARE(shown.view.caret(), 0);
}

void tst_TextView::wheelScrolls()
{
    const QByteArray text = numberedlines(1000);
    ShownView shown(text);
    // The lines are short enough to take one row each, so a notch down must move the bar by
    // exactly the number of wheel scroll lines.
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
    // The offsets are 11 for "second" and 29 for the place after "third ", so the selection
    // between them crosses the line break at 22. The point inside the word is offset 19, between
    // the "l" and the "i" of "line".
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
        // A triple click is a double click followed at once by one more click on the same spot;
        // the view has to join the two into one gesture.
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
    const QByteArray text = numberedlines(1000);
    ShownView shown(text);
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    // The event is built by hand to place it 40 pixels below the viewport with the left button
    // listed as held, which makes the move part of the drag.
    QMouseEvent below(QEvent::MouseMove, QPointF(10, shown.viewport()->height() + 40),
                      shown.viewport()->mapToGlobal(QPointF(10, shown.viewport()->height() + 40)), Qt::NoButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(shown.viewport(), &below);
    // Only one move was sent, so scrolling on past it has to come from the view itself while the
    // event loop runs. The caret must follow, or the selection would stop growing at the old edge.
    QTRY_VERIFY(shown.view.verticalScrollBar()->value() > 20);
    QVERIFY(shown.view.buffer().lineat(shown.view.caret()) > 20);
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, QPoint(10, 10));
}

void tst_TextView::scrollBarCountsRows_data()
{
    QTest::addColumn<QByteArray>("text");
    // These paragraphs stay well under the million bytes up to which the test counts the rows
    // exactly; the 10 MB line is over it and is judged by an estimate.
    QTest::newRow("prose, a paragraph of some thirty rows to a line") << paragraphs(200);
    QTest::newRow("one 10 MB line") << longline(10'000'000);
}

// The bar's arrows, pages and the wheel scroll by screen rows, wherever the rows come from, and
// the thumb follows every step.
void tst_TextView::scrollBarCountsRows()
{
    QFETCH(QByteArray, text);
    ShownView shown(text);
    QScrollBar *bar = shown.view.verticalScrollBar();
    const int page = bar->pageStep();
    const qreal rowheight = QFontMetricsF(shown.view.font()).lineSpacing();
    // A page may be up to two rows less than what fits the viewport, which leaves some text in
    // sight across a page step, but never more, or rows would be skipped unseen.
    QVERIFY(page >= shown.viewport()->height() / rowheight - 2);
    QVERIFY(page <= shown.viewport()->height() / rowheight);
    const int notch = QApplication::wheelScrollLines();
    // The offsets where the rows start are taken before anything scrolls, and each step below is
    // checked against them. The furthest index needed is 1 + notch + page.
    const std::vector<qsizetype> rows = shown.rowsfrom(0, 3 * page);
    QCOMPARE(shown.top(), 0);
    QCOMPARE(bar->value(), 0);

    // With three rows a notch, the top row goes to 1, 4, 4 + page, 3 + page, 3 and back to 0. The
    // bar's value must name the same row as the top offset after each step, so an error in either
    // can't hide behind the other.
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(shown.top(), rows[1]);
    QCOMPARE(bar->value(), 1);
    wheel(shown.viewport(), QPoint(0, -120));
    QCOMPARE(shown.top(), rows[1 + notch]);
    QCOMPARE(bar->value(), 1 + notch);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(shown.top(), rows[1 + notch + page]);
    QCOMPARE(bar->value(), 1 + notch + page);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(shown.top(), rows[notch + page]);
    QCOMPARE(bar->value(), notch + page);
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    QCOMPARE(shown.top(), rows[notch]);
    QCOMPARE(bar->value(), notch);
    wheel(shown.viewport(), QPoint(0, 120));
    QCOMPARE(shown.top(), rows[0]);
    QCOMPARE(bar->value(), 0);

    // The range is the rows, as near as a guess from the bytes can tell.
    const qsizetype linerow = shown.view.visualline(0).second;
    // A small text has its rows counted. For a large one the bytes of the first row stand for each
    // row's length, and since both this and the bar's range are estimates, they only have to agree
    // within a factor of two.
    const qsizetype total = text.size() < 1'000'000 ? shown.rowcount() : text.size() / linerow;
    QVERIFY2(bar->maximum() >= total / 2 && bar->maximum() <= total * 2,
             qPrintable(u"%1 rows, maximum %2"_s.arg(total).arg(bar->maximum())));

    // At the bottom, the last row shows and the value is the maximum; a row up is one less.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(!shown.view.caretrect(text.size()).isEmpty());
    // The start of the lowest top row is kept so that a step up and down again can be shown to
    // come back to it, and a step past the end to change neither the text on top nor the value.
    const qsizetype lowest = shown.top();
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(bar->value(), bar->maximum() - 1);
    QCOMPARE(shown.nextrow(shown.top()), lowest);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(shown.top(), lowest);
    QCOMPARE(bar->value(), bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(shown.top(), lowest);
    QCOMPARE(bar->value(), bar->maximum());

    // The thumb dragged to the middle jumps there, and rows count from there on both ways.
    const int middle = bar->maximum() / 2;
    // Setting the slider position acts as a drag of the thumb does. The value must stay just where
    // the thumb was put, although the row shown there comes from an estimate.
    bar->setSliderPosition(middle);
    QCOMPARE(bar->value(), middle);
    const qsizetype jumped = shown.top();
    // An offset can't be predicted exactly from an estimated row, so any place in the middle half
    // of the text will do. The next check is strict: the top has to be the start of a row.
    QVERIFY2(jumped > text.size() / 4 && jumped < text.size() * 3 / 4, qPrintable(QString::number(jumped)));
    QCOMPARE(shown.view.visualline(jumped).first, jumped);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(bar->value(), middle - 1);
    const qsizetype above = shown.top();
    QCOMPARE(shown.nextrow(above), jumped);
    wheel(shown.viewport(), QPoint(0, 120));
    QCOMPARE(bar->value(), middle - 1 - notch);
    // After one row and one notch up, the top is notch + 1 rows above the place jumped to.
    // Counting forward from it must pass the row just above that place and then reach the place
    // itself.
    const std::vector<qsizetype> back = shown.rowsfrom(shown.top(), notch + 2);
    QCOMPARE(back[notch], above);
    QCOMPARE(back[notch + 1], jumped);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(bar->value(), middle - 1 - notch + page);
    // The page starts notch + 1 rows above the jump, so it ends page - 1 - notch rows below it:
    // with a page of 20 and a notch of 3, at row 16 counted from the jump.
    QCOMPARE(shown.top(), shown.rowsfrom(jumped, page)[page - 1 - notch]);

    // However the rows were estimated in the middle, the first row must come out as value 0 again.
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(shown.top(), 0);
    QCOMPARE(bar->value(), 0);
}

void tst_TextView::smallWheelStepsAddUp_data()
{
    // Steps down are positive: eighths of a wheel notch of three rows, or quarters of a row in pixels.
    QTest::addColumn<bool>("pixels");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("rows");
    // A notch is 120 units for three rows, so a row takes 40 and an eighth of a notch is 15. Seven
    // of them make 105, which is two rows with 25 left over.
    QTest::newRow("eight eighths of a notch are a notch") << false << QList<int>(8, 1) << 3;
    QTest::newRow("seven eighths are two rows and a remainder") << false << QList<int>(7, 1) << 2;
    QTest::newRow("eighths up add up too") << false << QList<int>(8, -1) << -3;
    // Four steps down make 60 units, one row and 20 left over. Eight steps up are 120, three rows,
    // which ends at -2. If the 20 were kept, only 100 would count upwards, two rows, and the
    // result would be -1.
    QTest::newRow("a turn back drops what was short of a row")
        << false << QList<int>{1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1, -1} << -2;
    QTest::newRow("four quarter rows of pixels are a row") << true << QList<int>(4, 1) << 1;
    QTest::newRow("three quarter rows are not") << true << QList<int>(3, 1) << 0;
    QTest::newRow("eight quarter rows up are two") << true << QList<int>(8, -1) << -2;
    // Three quarters down move nothing and are dropped at the turn, so the four quarters up make a
    // full row. Kept, they would leave one quarter and no movement.
    QTest::newRow("a turn back drops the pixels short of a row") << true << QList<int>{1, 1, 1, -1, -1, -1, -1} << -1;
}

// A fine wheel or a touchpad scrolls as far in small steps as a wheel does in notches.
void tst_TextView::smallWheelStepsAddUp()
{
    QFETCH(bool, pixels);
    QFETCH(QList<int>, steps);
    QFETCH(int, rows);
    const QByteArray text = numberedlines(1000);
    ShownView shown(text);
    // Starting at row 10 leaves room above for the cases that scroll up; at the top they would be
    // stopped by the start of the text.
    const int start = 10;
    const std::vector<qsizetype> starts = shown.rowsfrom(0, 2 * start);
    for (int row = 0; row < start; ++row)
        shown.view.verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(shown.top(), starts[start]);
    // Whole pixels that add up to a row in four steps and not in three.
    const int quarter = int(std::ceil(QFontMetricsF(shown.view.font()).lineSpacing() / 4));
    for (const int step : steps) {
        // Touchpad events carry both an angle and pixels. With steps of 5, four of them are only
        // 20 units of angle, half of what a row needs, so the expected row appears only if the
        // pixels are what counts.
        if (pixels)
            wheel(shown.viewport(), QPoint(0, -step * quarter), QPoint(0, -step * quarter));
        else
            wheel(shown.viewport(), QPoint(0, -step * 15));
    }
    QCOMPARE(shown.top(), starts[start + rows]);
    QCOMPARE(shown.view.verticalScrollBar()->value(), start + rows);
}

// A click ends what an input method composes: nothing of it stays on screen or goes in where the
// click put the caret, and the next commit goes in there.
void tst_TextView::clickEndsThePreedit()
{
    const QByteArray text = "hello world\nsecond line\n";
    ShownView shown(text);
    shown.view.setcaret(5);
    // The search starts at 12, the start of the second line, and finds "line" at 19. The x of the
    // caret at each line's end is noted as a measure: composed text shown on a line pushes its end
    // to the right.
    const qsizetype clicked = text.indexOf("line", 12);
    const qreal lineend = shown.view.caretrect(11).x();
    const qreal wordend = shown.view.caretrect(clicked + 4).x();
    QInputMethodEvent compose(u"xyz"_s, {});
    QApplication::sendEvent(&shown.view, &compose);
    // This makes sure that the composition is on screen before the click; without it, the later
    // comparisons with the old positions would pass even if nothing had ever been shown.
    QVERIFY(shown.view.caretrect(11).x() > lineend);

    QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, shown.pointof(clicked));
    // The composed text was never part of the buffer, so the click must land at 19 whatever was
    // drawn, the text must be unchanged, and both line ends must be back in place.
    QCOMPARE(shown.view.caret(), clicked);
    QCOMPARE(shown.view.buffer().utf8(), text);
    QCOMPARE(shown.view.caretrect(11).x(), lineend);
    QCOMPARE(shown.view.caretrect(clicked + 4).x(), wordend);

    QInputMethodEvent commit;
    commit.setCommitString(u"xyz"_s);
    QApplication::sendEvent(&shown.view, &commit);
    // The commit goes in at 19 and moves the caret by its three bytes to 22. Had the view still
    // held the old position, the text would have gone in after "hello".
    QCOMPARE(shown.view.buffer().utf8(), "hello world\nsecond xyzline\n");
    QCOMPARE(shown.view.caret(), clicked + 3);
}

void tst_TextView::preeditAtTheBottomPaints_data()
{
    QTest::addColumn<bool>("click");
    QTest::newRow("the input method cancels") << false;
    QTest::newRow("a click ends it") << true;
}

// A preedit of many rows at the end of the text, scrolled to the bottom, then gone: the top row,
// which was one of the preedit's, comes back to a row of the text, and painting shows the rows.
void tst_TextView::preeditAtTheBottomPaints()
{
    QFETCH(bool, click);
    // The last line is just "end" with no break after it, so text.size() - 3 is the start of that
    // line and the preedit continues it.
    const QByteArray text = numberedlines(100) + "end";
    ShownView shown(text);
    QScrollBar *bar = shown.view.verticalScrollBar();
    const QColor background = shown.viewport()->palette().color(QPalette::Base);
    const auto drawn = [background](QColor pixel) { return pixel != background; };
    const QRectF firstrow(0, 4, shown.viewport()->width(), QFontMetricsF(shown.view.font()).lineSpacing());
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);

    // The 1,500 composed characters take more rows than the viewport shows, so that at the bottom
    // the top row is one that exists only as long as the preedit does.
    QInputMethodEvent compose(u"composing "_s.repeated(150), {});
    QApplication::sendEvent(&shown.view, &compose);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    // Only rows of the preedit show, below the start of the last line.
    QVERIFY(shown.view.caretrect(text.size() - 3).isEmpty());
    QVERIFY(countpixels(shown.viewport(), firstrow, drawn) > 0);

    if (click) {
        QTest::mouseClick(shown.viewport(), Qt::LeftButton, {}, QPoint(30, shown.viewport()->height() / 2));
    } else {
        // An input method event with neither a preedit nor a commit string ends the composition
        // and inserts nothing.
        QInputMethodEvent cancel(QString(), {});
        QApplication::sendEvent(&shown.view, &cancel);
    }
    QCOMPARE(shown.view.buffer().utf8(), text);
    // The top must move back above the last line, to an offset where a row of the text starts, and
    // with the end of the text in view the bar must stand at its maximum again.
    QVERIFY(shown.top() < text.size() - 3);
    QCOMPARE(shown.view.visualline(shown.top()).first, shown.top());
    QVERIFY(!shown.view.caretrect(text.size()).isEmpty());
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(countpixels(shown.viewport(), firstrow, drawn) > 0);
}

void tst_TextView::controlCharactersShow_data()
{
    QTest::addColumn<char>("control");
    // Tab and LF lay out as themselves; CR never reaches a document.
    for (int code = 0; code < 0x20; ++code) {
        // The loop gives 29 codes, the 32 below the space less these three; DEL, which lies
        // outside that range, is added after it.
        if (code != '\t' && code != '\n' && code != '\r')
            QTest::newRow(qPrintable(u"0x%1"_s.arg(code, 2, 16, QChar(u'0')))) << char(code);
    }
    QTest::newRow("DEL") << char(0x7F);
}

// A line of control characters takes room: the caret moves over them, the line wraps, something is
// drawn, and the bytes are kept as they are.
void tst_TextView::controlCharactersShow()
{
    QFETCH(char, control);
    const QByteArray text(200, control);
    ShownView shown(text);
    // The caret's x must grow with each step. A character drawn with no width would leave it in
    // place and the user could not tell where the caret is.
    qreal x = shown.view.caretrect(0).x();
    for (int step = 1; step <= 5; ++step) {
        QTest::keyClick(&shown.view, Qt::Key_Right);
        QCOMPARE(shown.view.caret(), step);
        QVERIFY(shown.view.caretrect(step).x() > x);
        x = shown.view.caretrect(step).x();
    }
    // The first row ends before the text does, so the 200 characters wrap although there is no
    // space among them.
    QVERIFY(shown.view.visualline(0).second < text.size());
    QCOMPARE(shown.view.buffer().utf8(), text);

    // Without the caret in the way, the first row shows something.
    shown.view.clearFocus();
    const QColor background = shown.viewport()->palette().color(QPalette::Base);
    const QRectF firstrow(0, 4, shown.viewport()->width(), QFontMetricsF(shown.view.font()).lineSpacing());
    QVERIFY(countpixels(shown.viewport(), firstrow, [background](QColor pixel) { return pixel != background; }) > 0);

    // What is copied must be the bytes themselves and not signs drawn in their place. These codes
    // are all below 0x80, so Latin-1 turns each into the character of the same code.
    shown.view.selectall();
    shown.view.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::fromLatin1(text));
}

void tst_TextView::selectedBreaksShow_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    // The highlight is looked for on the row of this offset, on the side its line runs to.
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("righttoleft");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<bool>("focused");
    // The breaks are at 1, 2, 4 and 5, which makes offsets 2 and 5 the two empty lines. A
    // selection from 0 to 4 takes in the break at 2 and stops before the one at 4.
    const QByteArray empty = "a\n\nb\n\nc";
    const QByteArray lines = "abc\ndef";
    // Four letters of two bytes each put the line's break at 8 and the "a" of the next line at 9,
    // so 8 to 10 selects the break and the "a", and 0 to 8 only the letters.
    const QByteArray hebrew = "\u05E9\u05DC\u05D5\u05DD\nabc";
    QTest::newRow("a selected empty line") << empty << 0 << 4 << 2 << false << true << true;
    QTest::newRow("an empty line after the selection") << empty << 0 << 4 << 5 << false << false << true;
    QTest::newRow("a selected empty line without focus") << empty << 0 << 4 << 2 << false << true << false;
    QTest::newRow("a selected break after text") << lines << 1 << 5 << 3 << false << true << true;
    QTest::newRow("a selection from a line's end") << lines << 3 << 5 << 3 << false << true << true;
    QTest::newRow("a selection up to a line's end") << lines << 0 << 3 << 3 << false << false << true;
    QTest::newRow("the empty last line after a selected break")
        << QByteArray("abc\n") << 0 << 4 << 4 << false << false << true;
    QTest::newRow("a right-to-left line's break") << hebrew << 8 << 10 << 8 << true << true << true;
    QTest::newRow("a right-to-left line up to its end") << hebrew << 0 << 8 << 8 << true << false << true;
}

// A selection across lines shows its line breaks, so a selected empty line shows at all.
void tst_TextView::selectedBreaksShow()
{
    QFETCH(QByteArray, text);
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(int, at);
    QFETCH(bool, righttoleft);
    QFETCH(bool, highlighted);
    QFETCH(bool, focused);
    ShownView shown(text);
    shown.view.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&shown.view));
    // The window stays active in both cases and only the view's focus differs, which decides
    // whether the active or the inactive highlight colour is looked for.
    if (focused)
        shown.view.setFocus();
    else
        shown.view.clearFocus();
    QCOMPARE(shown.view.hasFocus(), focused);
    shown.view.setselection(from, to);
    const QColor highlight
        = shown.view.palette().color(focused ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const QRectF row = shown.view.caretrect(at);
    // The area starts one pixel past the caret at the row's end and runs to the viewport's edge,
    // leftwards for a right-to-left line. Selected text lies on the other side of the caret, so
    // highlight found here can only belong to the break.
    const QRectF beyond = righttoleft
        ? QRectF(0, row.y(), row.x() - 1, row.height())
        : QRectF(row.x() + 1, row.y(), shown.viewport()->width() - row.x() - 1, row.height());
    const int count = countpixels(shown.viewport(), beyond, [highlight](QColor pixel) { return pixel == highlight; });
    QCOMPARE(count > 0, highlighted);
}

void tst_TextView::contextMenuShowsKeys_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("selected");
    QTest::addColumn<bool>("readonly");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QStringList>("enabled");
    QTest::newRow("empty text, empty clipboard") << QByteArray() << false << false << QString() << QStringList();
    QTest::newRow("empty text, text to paste")
        << QByteArray() << false << false << u"pasted"_s << QStringList{u"Paste"_s};
    QTest::newRow("text, nothing selected")
        << QByteArray("some text") << false << false << QString() << QStringList{u"Select All"_s};
    QTest::newRow("a selection") << QByteArray("some text") << true << false << u"pasted"_s
                                 << QStringList{u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Delete"_s, u"Select All"_s};
    QTest::newRow("a selection in view mode")
        << QByteArray("some text") << true << true << u"pasted"_s << QStringList{u"Copy"_s, u"Select All"_s};
}

// Each entry of the context menu has an access letter and shows the key that does the same here;
// Select All has no key (Ctrl+A saves as).
void tst_TextView::contextMenuShowsKeys()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, selected);
    QFETCH(bool, readonly);
    QFETCH(QString, clipboard);
    QFETCH(QStringList, enabled);
    ShownView shown(text);
    shown.view.setreadonly(readonly);
    if (selected)
        shown.view.setselection(0, 4);
    // Whether Paste is enabled depends on the clipboard, which outlasts a single test row, so it
    // is set or cleared each time.
    if (clipboard.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clipboard);

    QStringList labels;
    QStringList names;
    QStringList enabledentries;
    QList<QKeySequence> keys;
    // The timer has to be started before the event is sent: the menu runs its own event loop
    // inside that call, and this function does not go on until the menu closes. The lambda reads
    // the entries from within that loop and closes the menu.
    QTimer::singleShot(0, &shown.view, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        // If no menu is up, the lists stay empty and the comparison of the names below fails.
        if (!menu)
            return;
        for (QAction *action : menu->actions()) {
            if (action->isSeparator())
                continue;
            labels.append(action->text());
            names.append(QString(action->text()).remove(u'&'));
            keys.append(action->shortcut());
            if (action->isEnabled())
                enabledentries.append(names.back());
        }
        menu->close();
    });
    const QPoint at(20, 20);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, shown.viewport()->mapToGlobal(at));
    QApplication::sendEvent(shown.viewport(), &event);

    QCOMPARE(names, (QStringList{u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Delete"_s, u"Select All"_s}));
    QSet<QChar> letters;
    for (const QString &label : labels) {
        const qsizetype amp = label.indexOf(u'&');
        // An ampersand marks the letter after it, while a doubled one stands for the character
        // itself and marks nothing.
        QVERIFY2(amp >= 0 && amp + 1 < label.size() && label[amp + 1] != u'&', qPrintable(label));
        letters.insert(label[amp + 1].toLower());
    }
    // The letters are gathered in a set in lower case, so two entries that share one make it
    // smaller than the list of labels.
    QCOMPARE(letters.size(), labels.size());
    QCOMPARE(
        keys,
        (QList<QKeySequence>{QKeySequence(QKeySequence::Cut), QKeySequence(QKeySequence::Copy),
                             QKeySequence(QKeySequence::Paste), QKeySequence(QKeySequence::Delete), QKeySequence()}));
    QCOMPARE(enabledentries, enabled);
}

void tst_TextView::typingReplacesAHugeSelection_data()
{
    QTest::addColumn<QByteArray>("text");
    const QByteArray line = "a line of a large file, selected whole and typed over\n";
    // The division leaves whole lines only, so the text ends with a line break and has an empty
    // last line, which the selection must include as well.
    QTest::newRow("30 MB of lines") << line.repeated(30'000'000 / line.size());
    QTest::newRow("one 30 MB line") << longline(30'000'000);
}

void tst_TextView::typingReplacesAHugeSelection()
{
    QFETCH(QByteArray, text);
    ShownView shown(text);
    shown.view.selectall();
    QCOMPARE(shown.view.anchor(), 0);
    QCOMPARE(shown.view.caret(), text.size());
    // One key press has to replace the whole selection, not insert beside it. The caret must then
    // be on screen and the scroll range back to 0, with nothing left over from the many rows
    // before.
    QTest::keyClick(&shown.view, 'q');
    QCOMPARE(shown.view.buffer().utf8(), "q");
    QCOMPARE(shown.view.caret(), 1);
    QVERIFY(!shown.view.hasselection());
    QVERIFY(!shown.view.caretrect(1).isEmpty());
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), 0);
}

// The view shows documents it does not own: switching keeps each one's text, and one that goes
// away leaves the view showing an empty document of its own.
void tst_TextView::documentsSwapAndGo()
{
    // Both documents are declared before the view and so are destroyed after it; the one that goes
    // away while shown is handled separately below.
    TextDocument first;
    first.setbuffer(TextBuffer("the first document\nof two lines"));
    TextDocument second;
    second.setbuffer(TextBuffer("the second"));
    ShownView shown("");
    TextDocument *own = shown.view.document();

    shown.view.setdocument(&first);
    QCOMPARE(shown.view.document(), &first);
    shown.view.setcaret(8);
    shown.view.setdocument(&second);
    QCOMPARE(shown.view.caret(), 0);
    QCOMPARE(shown.view.buffer().utf8(), "the second");
    // The edit goes through the view into the second document, whose own buffer is then checked
    // while the first one is shown. The caret starts at 0 after each switch, as it is not kept for
    // a document.
    QTest::keyClick(&shown.view, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(&shown.view, '!');
    shown.view.setdocument(&first);
    QCOMPARE(shown.view.caret(), 0);
    QCOMPARE(shown.view.buffer().utf8(), "the first document\nof two lines");
    QCOMPARE(second.buffer().utf8(), "the second!");
    // An edit made to the shown document from elsewhere shows, and the caret stays with its text.
    shown.view.setcaret(4);
    // Three bytes go in before the caret, so it moves from 4 to 7 and still stands before the same
    // character.
    QVERIFY(first.replace(0, 0, "so "));
    QCOMPARE(shown.view.caret(), 7);
    QCOMPARE(shown.view.buffer().utf8(), "so the first document\nof two lines");

    auto *going = new TextDocument;
    going->setbuffer(TextBuffer(longline(100'000)));
    shown.view.setdocument(going);
    shown.view.setcaret(50'000);
    // Painting makes the view lay out the middle of this long document, so it holds state about
    // the text at the moment the document is deleted.
    shown.viewport()->grab();
    delete going;
    // The view must be back on its own document with the caret at 0. The second painting and the
    // typed letter show that it works from there, without reaching for the deleted text or
    // changing the first document.
    QCOMPARE(shown.view.document(), own);
    QVERIFY(shown.view.buffer().isempty());
    QCOMPARE(shown.view.caret(), 0);
    shown.viewport()->grab();
    QTest::keyClick(&shown.view, 'a');
    QCOMPARE(own->buffer().utf8(), "a");
    QCOMPARE(first.buffer().utf8(), "so the first document\nof two lines");
}

// The document's memory runs out (every call that would give it more fails): an edit that needs more
// changes nothing and says so, once; an edit that needs none still works.
void tst_TextView::editsThatFindNoMemoryChangeNothing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("fits");
    QTest::newRow("a paste of 8 MB") << QString(8 * 1024 * 1024, u'b') << false;
    QTest::newRow("a paste of 8 MB of lines") << QString(4 * 1024 * 1024, u'\n') << false;
    QTest::newRow("one character") << u"b"_s << true;
}

void tst_TextView::editsThatFindNoMemoryChangeNothing()
{
    QFETCH(QString, typed);
    QFETCH(bool, fits);
    const QByteArray before(1000, 'a');
    ShownView shown(before);
    shown.view.setcaret(500);
    QSignalSpy failed(&shown.view, &TextView::failed);
    // The table of calls is copied and then replaced, after the view and its text have been built
    // with working memory. Only callers that go through this table see the failures; other
    // allocations, such as Qt's, go on as usual.
    const MemoryCalls::Table saved = MemoryCalls::calls();
    MemoryCalls::calls().malloc = [](size_t) -> void * { return nullptr; };
    MemoryCalls::calls().realloc = [](void *, size_t) -> void * { return nullptr; };
    // Unlike malloc and realloc, these two report failure with MAP_FAILED and not with null, so
    // the fakes have to do the same.
    MemoryCalls::calls().mmap = [](void *, size_t, int, int, int, off_t) -> void * { return MAP_FAILED; };
    MemoryCalls::calls().mremap = [](void *, size_t, size_t, int) -> void * { return MAP_FAILED; };
    shown.view.typetext(typed);
    // The table is restored before the first check. A failed QCOMPARE returns from the function at
    // once, and the faked calls would otherwise stay in place for the tests that follow.
    MemoryCalls::calls() = saved;
    QCOMPARE(failed.count(), fits ? 0 : 1);
    if (fits) {
        QCOMPARE(shown.view.buffer().size(), before.size() + 1);
        return;
    }
    // After a failed edit the text and the caret must be as before, and the single signal must
    // carry a message that is not empty.
    QCOMPARE(shown.view.buffer().utf8(), before);
    QCOMPARE(shown.view.caret(), qsizetype(500));
    QVERIFY(!failed.front().front().toString().isEmpty());
}

void tst_TextView::longLinesWrapAtTheWidth_data()
{
    QTest::addColumn<int>("width");  // of the view; 0: its normal size
    QTest::addColumn<QString>("line");
    // Both texts are 560 characters long. The first can wrap at its spaces, while the second has
    // none and must be broken inside the word.
    const QString words = u"wrapped words "_s.repeated(40);
    const QString word = QString(560, u'w');
    QTest::newRow("words, normal view") << 0 << words;
    QTest::newRow("one long word, normal view") << 0 << word;
    QTest::newRow("words, narrow view") << 400 << words;
    QTest::newRow("one long word, narrow view") << 400 << word;
}

void tst_TextView::longLinesWrapAtTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, line);
    TextView view;
    if (width > 0)
        view.resize(width, view.height());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    if (width > 0)
        QTRY_COMPARE(view.width(), width);
    view.setbuffer(TextBuffer((line + u"\nshort"_s).toUtf8()));
    // The rectangle comes from the query an input method would make, so the test sees the caret's
    // place as the platform does, after the view has reacted to the move.
    const auto caret = [&view](int position) {
        view.setcaret(position);
        return view.inputMethodQuery(Qt::ImCursorRectangle).toRect();
    };
    const QRect start = caret(0);
    // The line is plain ASCII, so its length in UTF-16 units is also its end in bytes, just before
    // the break that leads to "short".
    const QRect end = caret(int(line.size()));
    // If the line wrapped, the caret at its end is on a lower row than the one at its start, and
    // neither it nor a horizontal scroll bar reaches past the viewport's width.
    QVERIFY2(end.top() >= start.bottom(), "the caret at the line's end is not below its start");
    QVERIFY2(end.right() <= view.viewport()->width(), "the line runs past the right edge");
    for (const QScrollBar *bar : view.findChildren<QScrollBar *>())
        QVERIFY2(bar->orientation() == Qt::Vertical || !bar->isVisible(), "a horizontal scroll bar is shown");
}

QTEST_MAIN(tst_TextView)
#include "tst_textview.moc"
