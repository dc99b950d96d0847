// Drag and drop in the text view: a drag starts from the selection, its drop moves or copies the
// text, text from other programs goes in where it is dropped, and a caret shows where it will land.
//
// Rows write text with "^" at the anchor and "|" at the caret, and "@" where the drop goes.
#include "shownview.h"
#include "texts.h"
#include "view/textview.h"

#include <QApplication>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The offsets count bytes of the text with its marks taken out, and a drop of -1 means the row has
// no "@".
struct Marked
{
    QByteArray text;
    qsizetype anchor = 0;
    qsizetype caret = 0;
    qsizetype drop = -1;
};

// Each mark stands for the length of the text gathered before it, so "one ^two| three@ four" gives
// anchor 4, caret 7 and drop 13. The three mark characters cannot be part of a row's own text.
Marked parse(QByteArrayView marked)
{
    Marked parsed;
    // Starts below any offset, to tell a missing "^" from one at the very start.
    qsizetype anchor = -1;
    for (const char byte : marked) {
        if (byte == '^')
            anchor = parsed.text.size();
        else if (byte == '|')
            parsed.caret = parsed.text.size();
        else if (byte == '@')
            parsed.drop = parsed.text.size();
        else
            parsed.text += byte;
    }
    // Without a "^" the selection is empty and sits at the caret.
    parsed.anchor = anchor < 0 ? parsed.caret : anchor;
    return parsed;
}

// Turns the view's state back into a row's notation, without "@". An empty selection shows as a
// lone "|".
QByteArray marked(const TextView &view)
{
    QByteArray text = view.buffer().utf8(0, view.buffer().size());
    // The mark with the larger offset goes in first, since an insertion shifts what follows it.
    // With anchor 4 and caret 7 in "one two", putting "^" in first would leave "|" one byte short,
    // as "one ^tw|o".
    if (view.anchor() > view.caret())
        text.insert(view.anchor(), '^');
    text.insert(view.caret(), '|');
    if (view.anchor() < view.caret())
        text.insert(view.anchor(), '^');
    return text;
}

// A view whose drags the test plays, since QDrag's own loop cannot run offscreen: the drag enters
// this view and drops at an offset, as a hand would, or ends in another program with the action
// that program chose. Its text is kept, for the test to ask for as another program may, after the
// drag has ended here.
class PlayedView : public TextView
{
public:
    qsizetype dropat = -1;  // -1: in another program
    Qt::KeyboardModifiers modifiers;
    Qt::DropAction elsewhere = Qt::IgnoreAction;
    QByteArray typedduring;  // goes in at the start of the document while the drag runs

    int drags = 0;
    // Owned here, so the text outlives the call to rundrag and a test can still read it.
    std::unique_ptr<QMimeData> dragged;
    Qt::DropActions offeredactions;
    Qt::DropAction preferred = Qt::IgnoreAction;
    Qt::DropAction hovered = Qt::IgnoreAction;  // what the view answered while the drag was over it
    Qt::DropAction done = Qt::IgnoreAction;

    // Taken from the view's current layout, so a point has to be worked out again after an edit or
    // a scroll.
    QPoint pointof(qsizetype offset) { return caretrect(offset).center().toPoint(); }

protected:
    // Records what the view offers, then plays the drag to its end before returning. The action
    // returned is what the view learns of the outcome, as it would from a real drag loop.
    Qt::DropAction rundrag(std::unique_ptr<QMimeData> text, Qt::DropActions actions,
                           Qt::DropAction preferredaction) override
    {
        ++drags;
        dragged = std::move(text);
        offeredactions = actions;
        preferred = preferredaction;
        // The edit comes after the drag has begun and before its drop, so offsets noted at the
        // start of the drag no longer fit the document.
        if (!typedduring.isEmpty())
            document()->replace(0, 0, typedduring);
        done = dropat < 0 ? elsewhere : drophere(dragged.get(), actions);
        return done;
    }

private:
    // Sends enter, move and drop to the viewport, all at one point with the same actions and
    // modifiers. A refused enter ends it early and leaves "hovered" at IgnoreAction.
    Qt::DropAction drophere(const QMimeData *text, Qt::DropActions actions)
    {
        // Worked out after "typedduring" went in, so the drop offset counts in the changed text:
        // 13 is the end of "one two three", but in "Xone two three" it is before the last "e".
        const QPoint point = pointof(dropat);
        QDragEnterEvent enter(point, actions, text, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport(), &enter);
        if (!enter.isAccepted())
            return Qt::IgnoreAction;
        QDragMoveEvent move(point, actions, text, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport(), &move);
        // Kept apart from the drop's own answer, so that a test can compare what was promised with
        // what was done.
        hovered = move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
        QDropEvent drop(point, actions, text, Qt::LeftButton, modifiers);
        QApplication::sendEvent(viewport(), &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

using ShownDrag = ShownView<PlayedView>;

// Presses on the first character of the selection and moves past the drag distance.
void dragselection(ShownDrag &shown)
{
    // The smaller offset is the first character's, also when the selection was made leftwards.
    const qsizetype from = std::min(shown.view.anchor(), shown.view.caret());
    // The caret's rectangle lies on the boundary before the character; two pixels to the right put
    // the press on the selected text itself.
    const QPoint press = shown.view.pointof(from) + QPoint(2, 0);
    // One pixel more than the drag distance, as a move of exactly that distance still counts as a
    // click.
    const QPoint moved = press + QPoint(QApplication::startDragDistance() + 1, 0);
    // Pressed without modifiers; those a row asks for reach the view with the drag's events
    // instead.
    QTest::mousePress(shown.viewport(), Qt::LeftButton, {}, press);
    QTest::mouseMove(shown.viewport(), moved);
    // The drag's own loop takes the release; one is sent here all the same, to leave no button down.
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, {}, moved);
}

// Whether the viewport shows a caret, a dark line at least half as tall as the row, at this caret
// rectangle.
bool showscaret(QWidget *viewport, QRectF caret)
{
    // Caret coordinates index the image directly, so this expects one image pixel for each widget
    // pixel, and a rectangle at least a pixel away from the image's sides.
    const QImage shot = viewport->grab().toImage();
    const int x = int(caret.x());
    int dark = 0;
    // Leaves out the first and last pixel rows, where a caret at a fractional position may be
    // blended with the background.
    for (int y = int(caret.top()) + 1; y < int(caret.bottom()) - 1; ++y) {
        bool found = false;
        // Looks one column to either side too, as the caret's x was cut down to a whole number.
        // Dark means the lower half of the grey range, which expects a light background.
        for (int column = x - 1; column <= x + 1; ++column)
            found = found || qGray(shot.pixel(column, y)) < 128;
        // Adds at most one for a pixel row, however many of its three columns are dark.
        dark += found;
    }
    // For a caret 20 pixels tall, 18 rows are looked at and 10 of them must be dark. Letters can
    // be dark as well, so callers pick places with no glyph beside the caret.
    return dark >= caret.height() / 2;
}

}  // namespace

// Qt Test runs each test slot once for every row that the slot of the same name ending in "_data"
// adds.
class tst_TextViewDrag : public QObject
{
    Q_OBJECT

private slots:
    void pressOnTheSelection_data();
    void pressOnTheSelection();
    void dropOfTheViewsOwnDrag_data();
    void dropOfTheViewsOwnDrag();
    void dropFromAnotherProgram_data();
    void dropFromAnotherProgram();
    void refusedDrops_data();
    void refusedDrops();
    void dropIndicatorFollowsTheDrag();
    void dragNearAnEdgeScrolls_data();
    void dragNearAnEdgeScrolls();
};

void tst_TextViewDrag::pressOnTheSelection_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<int>("moved");  // pixels to the right before the release; -1: past the drag distance
    QTest::addColumn<bool>("viewmode");
    QTest::addColumn<bool>("drag");
    QTest::addColumn<QByteArray>("after");  // "*": the caret where the pointer came up

    // Also what a finished drag leaves here: the played drag ends elsewhere with IgnoreAction
    // unless told otherwise, so the view has nothing to remove.
    const QByteArray unchanged = "alpha ^beta gamma|\nsecond\n";
    // The largest move that must not start a drag; the row with -1 goes one pixel further, so the
    // two rows hold the limit from both sides.
    const int within = QApplication::startDragDistance();
    QTest::newRow("a click places the caret")
        << u"on it"_s << 0 << false << false << QByteArray("alpha be|ta gamma\nsecond\n");
    // Where the pointer comes up depends on the font's widths, so the test asks the view for the
    // offset instead of naming one here.
    QTest::newRow("a move within the drag distance places the caret")
        << u"on it"_s << within << false << false << QByteArray("*");
    QTest::newRow("a move past the drag distance drags") << u"on it"_s << -1 << false << true << unchanged;
    QTest::newRow("in view mode, a drag of a copy") << u"on it"_s << -1 << true << true << unchanged;
    // The anchor stays at 6 and the caret goes to the pressed offset, 8.
    QTest::newRow("Shift extends the selection")
        << u"on it with Shift"_s << 0 << false << false << QByteArray("alpha ^be|ta gamma\nsecond\n");
    QTest::newRow("outside, a click places the caret")
        << u"outside"_s << 0 << false << false << QByteArray("al|pha beta gamma\nsecond\n");
    // The selection ends at 16, the end of the line's text, and the blank area beyond it is not
    // part of it. Press and release both map to 16, which leaves an empty selection there.
    QTest::newRow("past the end of a selected line, a move selects anew")
        << u"past its line"_s << -1 << false << false << QByteArray("alpha beta gamma|\nsecond\n");
}

// The selection is "beta gamma", up to the end of its line.
void tst_TextViewDrag::pressOnTheSelection()
{
    QFETCH(QString, where);
    QFETCH(int, moved);
    QFETCH(bool, viewmode);
    QFETCH(bool, drag);
    QFETCH(QByteArray, after);
    const Marked start = parse("alpha ^beta gamma|\nsecond\n");
    ShownDrag shown(start.text, start.anchor, start.caret);
    shown.view.setreadonly(viewmode);
    // Offset 8 is between "be" and "ta", inside the selection. One pixel to the right is on the
    // "t", still nearest to offset 8.
    QPoint press = shown.view.pointof(8) + QPoint(1, 0);
    if (where == u"outside")
        press = shown.view.pointof(2);
    else if (where == u"past its line")
        press = QPoint(shown.viewport()->width() - 20, press.y());
    // Computed before any event is sent, and used for both the move and the release.
    const QPoint release = press + QPoint(moved < 0 ? QApplication::startDragDistance() + 1 : moved, 0);
    const Qt::KeyboardModifiers modifiers = where == u"on it with Shift" ? Qt::ShiftModifier : Qt::NoModifier;
    QTest::mousePress(shown.viewport(), Qt::LeftButton, modifiers, press);
    // A plain click has no move event at all.
    if (moved != 0)
        QTest::mouseMove(shown.viewport(), release);
    QTest::mouseRelease(shown.viewport(), Qt::LeftButton, modifiers, release);

    QCOMPARE(shown.view.drags, drag ? 1 : 0);
    if (after == "*") {
        QVERIFY(!shown.view.hasselection());
        QCOMPARE(shown.view.caret(), shown.view.offsetat(release));
    } else {
        QCOMPARE(marked(shown.view), after);
    }
    // Dragging offers a move by default. View mode must offer a copy alone, since a move would
    // take the text out of a document that may not change.
    if (drag) {
        QCOMPARE(shown.view.dragged->text(), u"beta gamma"_s);
        QCOMPARE(shown.view.offeredactions, viewmode ? Qt::CopyAction : Qt::CopyAction | Qt::MoveAction);
        QCOMPARE(shown.view.preferred, viewmode ? Qt::CopyAction : Qt::MoveAction);
    }
}

void tst_TextViewDrag::dropOfTheViewsOwnDrag_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<Qt::DropAction>("elsewhere");  // what another program did, where the row has no "@"
    QTest::addColumn<QByteArray>("typedduring");
    QTest::addColumn<Qt::DropAction>("action");  // what the drag reports
    QTest::addColumn<QByteArray>("after");
    // How often the view reports an edit: a move inside the view is two, a removal and an
    // insertion, while a copy, a removal for another program or the text typed during the drag is
    // one.
    QTest::addColumn<int>("edits");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::DropAction ignore = Qt::IgnoreAction;
    const Qt::DropAction move = Qt::MoveAction;
    const Qt::DropAction copy = Qt::CopyAction;
    const QByteArray nothing;
    // The selection is 4 to 7 and the drop is at 13. Taking out three bytes before the drop shifts
    // it to 10, so "two" ends up selected from 10 to 13.
    QTest::newRow("moves forward, selected where it lands")
        << QByteArray("one ^two| three@ four") << none << ignore << nothing << move
        << QByteArray("one  three^two| four") << 2;
    // The drop at 0 comes before the selection, so removing the text does not shift it.
    QTest::newRow("moves backward") << QByteArray("@one two ^three| four") << none << ignore << nothing << move
                                    << QByteArray("^three|one two  four") << 2;
    // The moved text is selected from its start to its end, whichever way the selection was made.
    QTest::newRow("a selection made leftwards moves the same")
        << QByteArray("one |two^ three@ four") << none << ignore << nothing << move
        << QByteArray("one  three^two| four") << 2;
    // The selection runs from 2 to 4 and includes the line break, so whole lines change places and
    // no empty line is left.
    QTest::newRow("moves a line with its break")
        << QByteArray("@a\n^b\n|c\n") << none << ignore << nothing << move << QByteArray("^b\n|a\nc\n") << 2;
    // Offsets are bytes in UTF-8: the selection is 5 to 11 and the drop is at 16. With six bytes
    // gone the text lands at 10, not inside a character.
    QTest::newRow("moves multi-byte text")
        << QByteArray("día ^日本| 😀@") << none << ignore << nothing << move << QByteArray("día  😀^日本|") << 2;
    QTest::newRow("Ctrl copies") << QByteArray("one ^two| three four@") << ctrl << ignore << nothing << copy
                                 << QByteArray("one two three four^two|") << 1;
    // The drop is at 7, the selection's own end. For a copy that edge counts as outside, so the
    // text goes in a second time.
    QTest::newRow("Ctrl copies next to itself")
        << QByteArray("one ^two|@ three") << ctrl << ignore << nothing << copy << QByteArray("one two^two| three") << 1;
    QTest::newRow("inside itself, nothing") << QByteArray("one ^th@ree| four") << none << ignore << nothing << ignore
                                            << QByteArray("one ^three| four") << 0;
    QTest::newRow("inside itself with Ctrl, nothing") << QByteArray("one ^th@ree| four") << ctrl << ignore << nothing
                                                      << ignore << QByteArray("one ^three| four") << 0;
    // The drop reports a move although no text changes. The view must therefore not take
    // MoveAction alone as the sign to remove the selection, or "three" would be lost.
    QTest::newRow("onto its own end, it stays")
        << QByteArray("one ^three|@ four") << none << ignore << nothing << move << QByteArray("one ^three| four") << 0;
    // Here the removal is the view's own task once the drag reports a move, and it leaves an empty
    // selection at 4.
    QTest::newRow("moved to another program, it leaves")
        << QByteArray("one ^two| three") << none << move << nothing << move << QByteArray("one | three") << 1;
    QTest::newRow("copied to another program, it stays")
        << QByteArray("one ^two| three") << none << copy << nothing << copy << QByteArray("one ^two| three") << 0;
    QTest::newRow("a cancelled drag changes nothing")
        << QByteArray("one ^two| three") << none << ignore << nothing << ignore << QByteArray("one ^two| three") << 0;
    // The "X" pushes the selection from 4 to 7 on to 5 to 8. The one edit counted is the "X"
    // itself.
    QTest::newRow("changed during the drag, a drop here moves nothing")
        << QByteArray("one ^two| three@") << none << ignore << QByteArray("X") << ignore
        << QByteArray("Xone ^two| three") << 1;
    // The action is still the other program's, but the text stays: removing 4 to 7 from the
    // changed document would take out " tw".
    QTest::newRow("changed during the drag, a move to another program removes nothing")
        << QByteArray("one ^two| three") << none << move << QByteArray("X") << move << QByteArray("Xone ^two| three")
        << 1;
}

void tst_TextViewDrag::dropOfTheViewsOwnDrag()
{
    QFETCH(QByteArray, start);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(Qt::DropAction, elsewhere);
    QFETCH(QByteArray, typedduring);
    QFETCH(Qt::DropAction, action);
    QFETCH(QByteArray, after);
    QFETCH(int, edits);
    const Marked parsed = parse(start);
    ShownDrag shown(parsed.text, parsed.anchor, parsed.caret);
    shown.view.dropat = parsed.drop;
    shown.view.modifiers = modifiers;
    shown.view.elsewhere = elsewhere;
    shown.view.typedduring = typedduring;
    // Set up before the drag, so it also counts the edit made while the drag runs.
    QSignalSpy edited(&shown.view, &TextView::edited);
    dragselection(shown);
    QCOMPARE(shown.view.drags, 1);
    QCOMPARE(shown.view.done, action);
    // Over the view, the drag shows what its drop then does.
    if (parsed.drop >= 0 && typedduring.isEmpty())
        QCOMPARE(shown.view.hovered, action);
    // Another program has the text that was selected, also when it asks after a move took it out.
    const qsizetype from = std::min(parsed.anchor, parsed.caret);
    // Cut from the row's text by byte offsets and so compared as UTF-8, not as a QString.
    const QByteArray selected = parsed.text.mid(from, std::max(parsed.anchor, parsed.caret) - from);
    if (parsed.drop < 0)
        QCOMPARE(shown.view.dragged->text().toUtf8(), selected);
    QCOMPARE(marked(shown.view), after);
    QCOMPARE(edited.count(), edits);
}

void tst_TextViewDrag::dropFromAnotherProgram_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<QString>("dropped");
    QTest::addColumn<QByteArray>("after");

    // The caret ends up after the dropped text, with nothing selected, unlike a drop of the view's
    // own drag.
    QTest::newRow("at the point") << QByteArray("one @two") << u"new "_s << QByteArray("one new |two");
    QTest::newRow("at the end") << QByteArray("one two\n@") << u"end"_s << QByteArray("one two\nend|");
    // Six characters go in as four bytes, "1\n2\n", so the caret is at 5; counting the dropped
    // characters would put it too far on.
    QTest::newRow("CR LF become LF") << QByteArray("a@b") << u"1\r\n2\r\n"_s << QByteArray("a1\n2\n|b");
    QTest::newRow("a lone CR becomes LF") << QByteArray("a@b") << u"1\r2"_s << QByteArray("a1\n2|b");
    // The drop at 6 is inside the selection 4 to 7. Text from outside may land there, and the
    // selection is given up rather than overwritten.
    QTest::newRow("into a selection, replacing nothing")
        << QByteArray("one ^tw@o| three") << u"X"_s << QByteArray("one twX|o three");
    // The emoji is two UTF-16 units but four bytes in UTF-8. With three bytes for the other
    // character, the caret moves from 2 to 9.
    QTest::newRow("multi-byte text and emoji") << QByteArray("é@é") << u"\u65e5\U0001F600"_s << QByteArray("é日😀|é");
    // Half a surrogate pair has no UTF-8 form; its replacement takes three bytes, so the caret is
    // at 4.
    QTest::newRow("a lone surrogate becomes U+FFFD")
        << QByteArray("a@b") << QString(QChar(0xd800)) << QByteArray("a\uFFFD|b");
}

void tst_TextViewDrag::dropFromAnotherProgram()
{
    QFETCH(QByteArray, start);
    QFETCH(QString, dropped);
    QFETCH(QByteArray, after);
    const Marked parsed = parse(start);
    ShownDrag shown(parsed.text, parsed.anchor, parsed.caret);
    QSignalSpy edited(&shown.view, &TextView::edited);
    // The events hold a plain pointer to this data, so it has to outlive all three of them.
    const auto mime = std::make_unique<QMimeData>();
    mime->setText(dropped);
    const QPoint point = shown.view.pointof(parsed.drop);
    QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &move);
    QVERIFY(move.isAccepted());
    QDropEvent drop(point, Qt::CopyAction | Qt::MoveAction, mime.get(), Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    // The source acts on the reported action, for example by removing its text after a move, so
    // the view must answer with the one that was proposed.
    QCOMPARE(drop.dropAction(), drop.proposedAction());
    QCOMPARE(marked(shown.view), after);
    // As typing does, through the document, which tells screen readers.
    QCOMPARE(edited.count(), 1);
}

void tst_TextViewDrag::refusedDrops_data()
{
    QTest::addColumn<bool>("viewmode");
    QTest::addColumn<bool>("hastext");
    QTest::addColumn<bool>("switched");  // view mode comes on while the drag is over the view
    QTest::newRow("text in view mode") << true << true << false;
    QTest::newRow("no text") << false << false << false;
    // Starts out editable, since the drag has to be accepted on entering before view mode can
    // interrupt it.
    QTest::newRow("view mode switched on during the drag") << false << true << true;
}

// Refused on entering, a drag gets no further: Qt gives its moves and drop to no one. Refused
// later, its moves are answered with IgnoreAction.
void tst_TextViewDrag::refusedDrops()
{
    QFETCH(bool, viewmode);
    QFETCH(bool, hastext);
    QFETCH(bool, switched);
    const QByteArray text = "one\n\nthree\n";
    ShownDrag shown(text);
    shown.view.setreadonly(viewmode);
    // Drops the focus, so that the view's own caret is not taken for the drop indicator.
    shown.view.clearFocus();
    QMimeData mime;
    // Without text, the data has an image format alone, which the view has to turn down.
    if (hastext)
        mime.setText(u"dropped"_s);
    else
        mime.setData(u"image/png"_s, "png");
    // Offset 4 is the empty second line, where no glyph can pass for a caret.
    const QRectF emptyrow = shown.view.caretrect(4);
    const QPoint point = emptyrow.center().toPoint();
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &enter);
    // The row that switches view mode on later is the one whose drag may enter.
    QCOMPARE(enter.isAccepted(), switched);
    if (switched) {
        // Makes sure the indicator was there, so that its absence further down shows it was taken
        // away.
        QVERIFY(showscaret(shown.viewport(), emptyrow));
        shown.view.setreadonly(true);
        QDragMoveEvent move(point, actions, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(shown.viewport(), &move);
        QVERIFY(!move.isAccepted());
        QCOMPARE(move.dropAction(), Qt::IgnoreAction);
    } else {
        QCOMPARE(enter.dropAction(), Qt::IgnoreAction);
    }
    QVERIFY(!showscaret(shown.viewport(), emptyrow));
    // Sent after a refusal too, so that the test sees the text left alone even if a drop still
    // comes.
    QDropEvent drop(point, actions, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &drop);
    QVERIFY(!drop.isAccepted());
    QCOMPARE(shown.view.buffer().utf8(0, shown.view.buffer().size()), text);
}

// The indicator is a caret at the position under the pointer, shown without the focus, that
// follows the drag and is gone when it leaves or drops.
void tst_TextViewDrag::dropIndicatorFollowsTheDrag()
{
    const Marked start = parse("|alpha   beta\n\ngamma\n");
    ShownDrag shown(start.text, start.anchor, start.caret);
    shown.view.clearFocus();
    QVERIFY(!shown.view.hasFocus());
    // Offset 6 has a space on either side and 13 is the empty line, so no letter near either caret
    // can look dark.
    const QRectF spaces = shown.view.caretrect(6);
    const QRectF emptyrow = shown.view.caretrect(13);
    QVERIFY(!showscaret(shown.viewport(), spaces));
    QVERIFY(!showscaret(shown.viewport(), emptyrow));

    QMimeData mime;
    mime.setText(u"X"_s);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Sends one drag event at the middle of a caret's rectangle; a type other than enter or move
    // is sent as a drop.
    const auto over = [&](QRectF caret, QEvent::Type type) {
        const QPoint point = caret.center().toPoint();
        if (type == QEvent::DragEnter) {
            QDragEnterEvent enter(point, actions, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(shown.viewport(), &enter);
        } else if (type == QEvent::DragMove) {
            QDragMoveEvent move(point, actions, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(shown.viewport(), &move);
        } else {
            QDropEvent drop(point, actions, &mime, Qt::LeftButton, {});
            QApplication::sendEvent(shown.viewport(), &drop);
        }
    };
    over(spaces, QEvent::DragEnter);
    QVERIFY(showscaret(shown.viewport(), spaces));
    QVERIFY(!showscaret(shown.viewport(), emptyrow));
    over(emptyrow, QEvent::DragMove);
    QVERIFY(!showscaret(shown.viewport(), spaces));
    QVERIFY(showscaret(shown.viewport(), emptyrow));
    QDragLeaveEvent leave;
    QApplication::sendEvent(shown.viewport(), &leave);
    QVERIFY(!showscaret(shown.viewport(), spaces));
    QVERIFY(!showscaret(shown.viewport(), emptyrow));

    // The leave ended the drag for the view, so it has to enter again before it can drop.
    over(spaces, QEvent::DragEnter);
    QVERIFY(showscaret(shown.viewport(), spaces));
    // Dropped on the empty line with no move to it first, so the text must go by the drop event's
    // own position and not by where the indicator last was.
    over(emptyrow, QEvent::Drop);
    QVERIFY(!showscaret(shown.viewport(), spaces));
    QCOMPARE(marked(shown.view), QByteArray("alpha   beta\nX|\ngamma\n"));
}

void tst_TextViewDrag::dragNearAnEdgeScrolls_data()
{
    QTest::addColumn<bool>("down");
    QTest::newRow("the bottom edge scrolls down") << true;
    QTest::newRow("the top edge scrolls up") << false;
}

// Held near the edge, the drag scrolls the text under it, and the drop lands where the pointer is
// when it comes up.
void tst_TextViewDrag::dragNearAnEdgeScrolls()
{
    QFETCH(bool, down);
    // Enough lines that the view has far to scroll in either direction.
    const QByteArray text = numberedlines(1000);
    ShownDrag shown(text);
    QScrollBar *bar = shown.view.verticalScrollBar();
    // At the top there is nothing to scroll up to, so the upward row starts further down.
    if (!down)
        bar->setValue(500);
    const int startvalue = bar->value();
    // Goes from a height in the viewport through the offset there to a line number, so its answer
    // changes as the view scrolls.
    const auto lineshownat
        = [&shown](int y) { return shown.view.buffer().lineat(shown.view.offsetat(QPointF(10, y))); };
    // Both lines are noted before the drag, to compare with where the drop lands.
    const qsizetype firstshown = lineshownat(10);
    const qsizetype lastshown = lineshownat(shown.viewport()->height() - 10);
    // Two pixels above the bottom or one below the top, close enough to the edge to set off the
    // scrolling.
    const QPoint point(10, down ? shown.viewport()->height() - 2 : 1);
    QMimeData mime;
    mime.setText(u"dropped "_s);
    QDragEnterEvent enter(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &enter);
    // No move events follow the enter: the view has to keep scrolling by itself while this waits
    // and lets the event loop run.
    QTRY_VERIFY(std::abs(bar->value() - startvalue) > 5);
    QCOMPARE(bar->value() > startvalue, down);
    // The point is the same as on entering, but other text is under it by now. An offset kept from
    // the enter event would land on a line that was shown at the start.
    QDropEvent drop(point, Qt::CopyAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(shown.viewport(), &drop);
    QVERIFY(drop.isAccepted());
    const qsizetype landed = shown.view.buffer().lineat(shown.view.caret());
    // The caret is just after the dropped text, so the part of the line before it must end with
    // that text.
    QVERIFY(shown.view.buffer().utf8(shown.view.buffer().linestart(landed), shown.view.caret()).endsWith("dropped "));
    if (down)
        QVERIFY(landed > lastshown);
    else
        QVERIFY(landed < firstshown);
    QVERIFY(!shown.view.caretrect(shown.view.caret()).isEmpty());
}

// The include after it brings in the meta-object code, which a class with Q_OBJECT needs when it
// is declared in a .cpp file.
QTEST_MAIN(tst_TextViewDrag)
#include "tst_textviewdrag.moc"
