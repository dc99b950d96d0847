// The text view's keys, the clipboard and input methods, pressed and sent for real on the offscreen
// platform, in edit mode and in view mode. A row gives a text with the caret ("|") and, when
// something is selected, the anchor ("^"), the keys, and the text, caret and anchor they must
// leave. Where QPlainTextEdit does the same on the same text at the same width, the row presses its
// keys there too, so that the view keeps to what Qt's own text widget does.
#include "markedtext.h"
#include "shownview.h"
#include "view/scrollunits.h"
#include "view/textview.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// Both widgets leave this margin on either side of their rows.
constexpr int margin = 4;

// A key as a keyboard sends it: a key, its modifiers and the text it types. Modifier keys pressed
// with it are pressed and released around it, as QTest does. A standard key is pressed by the
// platform's first binding for it.
struct Key
{
    // Left unset when a row passes only text or a standard key. press() looks at standard first,
    // then at text and alone, and uses this key in the last two cases only.
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = {};
    // Null means that QTest works out the text from the key. A non-null string is sent exactly as
    // it stands, so press() tells the two apart with isNull(), not isEmpty().
    QString text = {};
    QKeySequence::StandardKey standard = QKeySequence::UnknownKey;
    bool alone = false;  // a modifier key on its own
};
using Keys = QList<Key>;

Key key(Qt::Key pressed, Qt::KeyboardModifiers modifiers = {})
{
    return {.key = pressed, .modifiers = modifiers};
}

Key alone(Qt::Key modifier)
{
    return {.key = modifier, .alone = true};
}

Key shift(Qt::Key pressed)
{
    return key(pressed, Qt::ShiftModifier);
}

Key ctrl(Qt::Key pressed)
{
    return key(pressed, Qt::ControlModifier);
}

Key typed(const QString &text, Qt::Key pressed = Qt::Key_unknown, Qt::KeyboardModifiers modifiers = {})
{
    return {.key = pressed, .modifiers = modifiers, .text = text};
}

Key standard(QKeySequence::StandardKey which)
{
    return {.standard = which};
}

// The parentheses pick QList's constructor of a count and a value, so times(5, left) is five
// presses of the same key.
Keys times(int count, const Key &pressed)
{
    return Keys(count, pressed);
}

// Differs only leaves QPlainTextEdit out of the row. checkkeys() does not assert that the two
// widgets end differently, so a row marked this way goes on passing if they come to agree.
enum class Oracle { Agrees, Differs };
enum class Mode { Edit, View };

QKeySequence ctrlsequence(Qt::Key key)
{
    return QKeySequence(Qt::ControlModifier | key);
}

QKeySequence shiftsequence(Qt::Key key)
{
    return QKeySequence(Qt::ShiftModifier | key);
}

}  // namespace

// addColumn() and QFETCH need these types known to the meta-type system. The macro specialises a
// template of Qt's, so it has to stand at global scope, which is why the unnamed namespace closes
// before it and opens again after it. Keys needs no line of its own, since a QList of a declared
// type is covered by Qt.
Q_DECLARE_METATYPE(Key)
Q_DECLARE_METATYPE(Oracle)
Q_DECLARE_METATYPE(Mode)

namespace {

// Whether the platform binds a key to every standard key among keys.
bool bound(const Keys &keys)
{
    // Keys that are not standard ones pass at once, so a row without any standard key is never
    // skipped.
    return std::all_of(keys.begin(), keys.end(), [](const Key &pressed) {
        return pressed.standard == QKeySequence::UnknownKey || !QKeySequence::keyBindings(pressed.standard).isEmpty();
    });
}

// The three ways to press are tried in order: a standard key by its binding, a plain key whose
// text QTest derives, and last a key with text of the row's choosing or a modifier on its own,
// which is sent with no text at all.
void press(QWidget *widget, const Key &pressed)
{
    if (pressed.standard != QKeySequence::UnknownKey) {
        // The caller must have checked bound() first, because front() on an empty list of bindings
        // is undefined. Only the first combination of the first binding is pressed, so a binding
        // made of several strokes would be cut short.
        const QKeyCombination combination = QKeySequence::keyBindings(pressed.standard).front()[0];
        QTest::keyClick(widget, combination.key(), combination.keyboardModifiers());
    } else if (pressed.text.isNull() && !pressed.alone) {
        QTest::keyClick(widget, pressed.key, pressed.modifiers);
    } else {
        // Going around keyClick() lets a row pair any text with any key, such as a ZWNJ with
        // Qt::Key_unknown, or a control character with Ctrl+B. Click sends the press and then the
        // release.
        QTest::sendKeyEvent(QTest::Click, widget, pressed.key, pressed.text, pressed.modifiers);
    }
}

// The buffer goes in before the selection, because the offsets refer to the new text. Marked
// counts in UTF-16 units and the view in UTF-8 bytes: in "a😀|b" the caret is at unit 3 but at byte
// 5.
void setmarked(TextView &view, const Marked &start)
{
    view.setbuffer(TextBuffer(start.text.toUtf8()));
    view.setselection(bytesbefore(start.text, start.anchor), bytesbefore(start.text, start.caret));
}

// The text as the view holds it, in UTF-8, with its caret and anchor, which are byte offsets.
QString marked(const TextView &view)
{
    const QByteArray bytes = view.buffer().utf8();
    return mark(QString::fromUtf8(bytes), utf16before(bytes, view.anchor()), utf16before(bytes, view.caret()));
}

// The overload for Qt's widget lets afterkeys() treat both widgets alike. QTextCursor counts in
// UTF-16 units as Marked does, so no conversion is needed.
void setmarked(QPlainTextEdit &edit, const Marked &start)
{
    edit.setPlainText(start.text);
    // textCursor() returns a copy, so nothing moves in the widget until setTextCursor(). The first
    // setPosition() places anchor and caret together, and the second, with KeepAnchor, moves the
    // caret alone. In the other order the selection would come out reversed.
    QTextCursor cursor = edit.textCursor();
    cursor.setPosition(start.anchor);
    cursor.setPosition(start.caret, QTextCursor::KeepAnchor);
    edit.setTextCursor(cursor);
}

QString marked(const QPlainTextEdit &edit)
{
    return mark(edit.toPlainText(), edit.textCursor().anchor(), edit.textCursor().position());
}

// The viewport width at which a row holds exactly the text fits: all of it, and not one character
// more. An empty fits means a wide view.
int viewportwidth(const QString &fits, const QFont &font)
{
    if (fits.isEmpty())
        return 600;
    // The text is laid out on a line so wide that it cannot wrap, and the width it really takes is
    // then read back. The font must be the widget's own, or the measure says nothing about where
    // the widget breaks its rows.
    QTextLayout layout(fits, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    // The cast drops the fraction and the 1 makes up for it: a text 57.3 pixels wide gives 57 + 1
    // + 8 = 66, of which 58 are left between the margins. The slack is at most one pixel, which is
    // what keeps a further character out of the row.
    return int(line.naturalTextWidth()) + 1 + 2 * margin;
}

// Returns false when the window is not exposed in time, which callers must check before they press
// keys or ask for geometry.
bool showat(QAbstractScrollArea &area, const QString &fits)
{
    // resize() sets the outer size, so the frame on both sides is added to get the wanted viewport
    // width. The frame width is asked of the widget because the view and QPlainTextEdit may differ
    // in it.
    area.resize(viewportwidth(fits, area.font()) + 2 * area.frameWidth(), 240);
    area.show();
    area.setFocus();
    return QTest::qWaitForWindowExposed(&area);
}

// The keys pressed on a shown widget of the row's width, and what they leave.
template<typename Area>
QString afterkeys(const QString &start, const Keys &keys, const QString &fits)
{
    // A new widget for each call means that no remembered column, selection or undo state passes
    // from one row, or from one of the two widgets, to the next.
    Area area;
    // The message is returned in place of the marked text, so the caller's comparison fails and
    // prints it.
    if (!showat(area, fits))
        return u"the widget was never shown"_s;
    // setmarked() and marked() are chosen by overload from Area, so a further widget type needs
    // both of them and nothing else here.
    setmarked(area, parse(start));
    for (const Key &pressed : keys)
        press(&area, pressed);
    return marked(area);
}

// row() streams its values in the order of these columns, and checkkeys() fetches them by these
// names and types. The three have to change together.
void keycolumns()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QString>("end");
    QTest::addColumn<Oracle>("oracle");  // whether QPlainTextEdit ends the same
    QTest::addColumn<QString>("fits");  // what one row holds; empty for a wide view
}

// The defaults describe the commonest row: QPlainTextEdit is checked as well, and the view is wide
// enough that short lines do not wrap.
void row(const QByteArray &name, const QString &start, const Keys &keys, const QString &end,
         Oracle oracle = Oracle::Agrees, const QString &fits = {})
{
    QTest::newRow(name.constData()) << start << keys << end << oracle << fits;
}

// The body of every table of keys.
void checkkeys()
{
    // QSKIP and QCOMPARE return from the function they stand in, which is this one and not the
    // slot that called it. The slots therefore call it as their last and only statement.
    QFETCH(QString, start);
    QFETCH(Keys, keys);
    QFETCH(QString, end);
    QFETCH(Oracle, oracle);
    QFETCH(QString, fits);
    if (!bound(keys))
        QSKIP("the platform binds no key to this");
    // The view is checked first, so when it fails the row ends there and QPlainTextEdit is not
    // tried. A failure at the second comparison means that the view did as the row says but Qt's
    // widget did not.
    QCOMPARE(afterkeys<TextView>(start, keys, fits), end);
    if (oracle == Oracle::Agrees)
        QCOMPARE(afterkeys<QPlainTextEdit>(start, keys, fits), end);
}

// Lines in both directions: Hebrew "shalom" and "alef bet gimel", Arabic "salam".
const QString shalom = u"\u05E9\u05DC\u05D5\u05DD"_s;
// The number of letters matters to the rows that walk through a line: this word has three, shalom
// and salam have four.
const QString alefbet = u"\u05D0\u05D1\u05D2"_s;
const QString salam = u"\u0633\u0644\u0627\u0645"_s;

// Characters that begin a grapheme cluster with what follows them, a space or a letter: Arabic
// number signs and marks, the Syriac abbreviation mark, Kaithi number signs.
const QList<char32_t> prepended = {0x0600, 0x0601, 0x0605, 0x06DD, 0x070F, 0x0890, 0x0891, 0x08E2, 0x110BD, 0x110CD};

// Characters above U+FFFF come out as a surrogate pair, so the string for U+110BD has length 2
// while that for U+0600 has length 1. Offsets built from it must use its size, not count it as
// one.
QString character(char32_t code)
{
    return QString::fromUcs4(&code, 1);
}

// The grapheme cluster boundaries of a text, in UTF-16 units.
std::set<int> clusterboundaries(const QString &text)
{
    // The loop takes in 0 before it asks the finder, and ends when toNextBoundary() returns -1
    // after the text's end. For "ab" the set is 0, 1 and 2, so both ends of the text count as
    // boundaries.
    std::set<int> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    for (qsizetype at = 0; at >= 0; at = finder.toNextBoundary())
        boundaries.insert(int(at));
    return boundaries;
}

// Sets are compared in this form so that a failing QCOMPARE prints the offsets. std::set keeps
// them in ascending order, so equal sets give equal strings.
QString listed(const std::set<int> &numbers)
{
    QStringList list;
    for (const int number : numbers)
        list << QString::number(number);
    return list.join(u' ');
}

// Serves as the row's name, since the signs and the mixed directions would be hard to read in a
// test log. Four digits is the least width, not the most: U+0600 keeps its zero, and U+110BD shows
// five digits.
QString hexadecimal(const QString &text)
{
    QStringList codes;
    for (const char32_t code : text.toUcs4())
        codes << u"U+%1"_s.arg(uint(code), 4, 16, QChar(u'0')).toUpper();
    return codes.join(u' ');
}

// Lines, each a paragraph of its own, with clusters that Qt's visual steps would enter.
QStringList clusteredlines()
{
    // Ten signs in five patterns make 50 lines. The first two patterns begin with Latin letters
    // and read left to right, the other three begin with Hebrew or Arabic and read right to left.
    // Signs stand before spaces and before letters, and next to changes of direction.
    QStringList lines;
    for (const char32_t code : prepended) {
        const QString sign = character(code);
        lines << u"ab"_s + sign + u" cd"_s + sign + u"ef"_s;
        lines << u"ab "_s + sign + shalom + u" cd"_s;
        lines << alefbet + sign + u" "_s + shalom + sign + alefbet;
        lines << salam + sign + u"\u0661\u0662 "_s + salam;
        lines << shalom + u" ab"_s + sign + u" cd"_s;
    }
    return lines;
}

}  // namespace

// QTest runs the private slots in the order they are declared, and a slot that has a twin ending
// in _data runs once for each row which that twin adds. Widgets are created anew in the slots, but
// the clipboard belongs to the whole application, so a test that reads or pastes it has to fill it
// first.
class tst_TextViewKeys : public QObject
{
    Q_OBJECT

private slots:
    void deletingKeysTakeExactlyTheSelection_data();
    void deletingKeysTakeExactlyTheSelection();
    void endStopsAfterTheRowsLastCharacter_data();
    void endStopsAfterTheRowsLastCharacter();
    void arrowsLeaveALineAtItsVisualEnds_data();
    void arrowsLeaveALineAtItsVisualEnds();
    void arrowsCrossTheSegmentsOfALongLine_data();
    void arrowsCrossTheSegmentsOfALongLine();
    void arrowsStepOverWholeClusters_data();
    void arrowsStepOverWholeClusters();
    void arrowsStopOnlyBetweenClusters_data();
    void arrowsStopOnlyBetweenClusters();
    void clicksLandBetweenClusters_data();
    void clicksLandBetweenClusters();
    void upAndDownLandBetweenClusters_data();
    void upAndDownLandBetweenClusters();
    void modifiersAloneKeepTheColumn_data();
    void modifiersAloneKeepTheColumn();
    void aClickStartsANewColumn();
    void typedTextIsWhatQtWidgetsTake_data();
    void typedTextIsWhatQtWidgetsTake();
    void inputMethodsCommitEveryCharacter_data();
    void inputMethodsCommitEveryCharacter();
    void keysActAsAUserExpects_data();
    void keysActAsAUserExpects();
    void inputMethodCommitArrivesAtTheCaret_data();
    void inputMethodCommitArrivesAtTheCaret();
    void inputMethodQueriesDescribeTheCaret_data();
    void inputMethodQueriesDescribeTheCaret();
    void pastedLineEndsBecomeOneLineBreakEach_data();
    void pastedLineEndsBecomeOneLineBreakEach();
};

void tst_TextViewKeys::deletingKeysTakeExactlyTheSelection_data()
{
    keycolumns();
    // Seven keys, some of which delete a character, some a word and some cut, must all do the same
    // once something is selected: remove the selection and nothing more. With the eight rows below
    // that makes 56 cases.
    const QList<std::pair<const char *, Key>> deleting = {
        {"Backspace", key(Qt::Key_Backspace)},   {"Shift+Backspace", shift(Qt::Key_Backspace)},
        {"Delete", key(Qt::Key_Delete)},         {"Ctrl+Backspace", ctrl(Qt::Key_Backspace)},
        {"Ctrl+Delete", ctrl(Qt::Key_Delete)},   {"Ctrl+X", ctrl(Qt::Key_X)},
        {"Shift+Delete", shift(Qt::Key_Delete)},
    };
    for (const auto &[name, pressed] : deleting) {
        const QByteArray prefix = QByteArray(name) + ": ";
        // Here a word deletion that ignored the selection would show: the selection runs from
        // inside "two" to inside "three", and the rest of both words must stay and join as "tree".
        row(prefix + "the middle of two words, caret last", u"one t^wo th|ree four"_s, {pressed}, u"one t|ree four"_s);
        row(prefix + "the middle of two words, caret first", u"one t|wo th^ree four"_s, {pressed}, u"one t|ree four"_s);
        row(prefix + "a whole word", u"one ^two| three"_s, {pressed}, u"one | three"_s);
        row(prefix + "across a line break", u"on^e\ntw|o"_s, {pressed}, u"on|o"_s);
        // One selected letter at the edge of a word tells a deletion of the selection from one of
        // the word: Ctrl+Delete must leave "wo", though without a selection it would take the
        // whole word.
        row(prefix + "one letter at a word's start", u"one |t^wo"_s, {pressed}, u"one |wo"_s);
        row(prefix + "one letter at a word's end", u"on^e| two"_s, {pressed}, u"on| two"_s);
        row(prefix + "a space between words", u"one^ |two"_s, {pressed}, u"one|two"_s);
        // The letters are cut up in the order they are stored, 1 + 2 + 1, so the two middle
        // letters are selected whichever way they are drawn.
        row(prefix + "right-to-left letters", shalom.left(1) + u"^"_s + shalom.mid(1, 2) + u"|"_s + shalom.mid(3),
            {pressed}, shalom.left(1) + u"|"_s + shalom.mid(3));
    }
    // QPlainTextEdit deletes from the selection's start to the line's end.
    row("the platform's delete to the line's end: the middle of two words", u"one t^wo th|ree four"_s,
        {standard(QKeySequence::DeleteEndOfLine)}, u"one t|ree four"_s, Oracle::Differs);
}

void tst_TextViewKeys::deletingKeysTakeExactlyTheSelection()
{
    checkkeys();
}

void tst_TextViewKeys::endStopsAfterTheRowsLastCharacter_data()
{
    keycolumns();
    // Sixteen letters in rows of eight. The row width is measured on "abcdefgh" only, yet the rows
    // about the second row also count on "ijklmnop" filling that width without room for a "q".
    // Anyone who changes the letters has to keep both true.
    const QString word = u"abcdefghijklmnop"_s;
    const QString eight = word.left(8);
    row("a word broken mid-word", u"|"_s + word, {key(Qt::Key_End)}, eight + u"|"_s + word.mid(8), Oracle::Agrees,
        eight);
    row("a word broken mid-word, from inside the row", u"abc|"_s + word.mid(3), {key(Qt::Key_End)},
        eight + u"|"_s + word.mid(8), Oracle::Agrees, eight);
    // Offset 8 is both the end of the first row and the start of the second, so the letter typed
    // there shows that the caret's offset lies after "h" and not before it.
    row("typing after End follows the row's last letter", u"|"_s + word, {key(Qt::Key_End), typed(u"Z"_s, Qt::Key_Z)},
        eight + u"Z|"_s + word.mid(8), Oracle::Agrees, eight);
    row("Shift+End selects the whole row", u"ab|"_s + word.mid(2), {shift(Qt::Key_End)},
        u"ab^"_s + word.mid(2, 6) + u"|"_s + word.mid(8), Oracle::Agrees, eight);
    // After the first End the caret's offset is 8, which is also where the second row starts. The
    // second End must then go to 16 instead of staying.
    row("End again goes to the end of the next row", u"|"_s + word, {key(Qt::Key_End), key(Qt::Key_End)}, word + u"|"_s,
        Oracle::Agrees, eight);
    // Caret 10 lies in the second row, which holds letters 8 to 15, so End must stop at 16, before
    // the third row's "q".
    row("the second row of three", u"abcdefghij|"_s + word.mid(10) + u"qrstuvwx"_s, {key(Qt::Key_End)},
        word + u"|qrstuvwx"_s, Oracle::Agrees, eight);
    row("the last row goes to the line's end", u"abcdefghij|klmnop\nnext"_s, {key(Qt::Key_End)},
        u"abcdefghijklmnop|\nnext"_s, Oracle::Agrees, eight);
    // The caret stops at 7, between "f" and the space at which the row wraps. One step further
    // would be the start of "ghi", in the next row.
    row("a row wrapped at a space stops before it", u"|abc def ghi"_s, {key(Qt::Key_End)}, u"abc def| ghi"_s,
        Oracle::Agrees, u"abc def"_s);
    row("a row wrapped at a space, then typing", u"|abc def ghi"_s, {key(Qt::Key_End), typed(u"Z"_s, Qt::Key_Z)},
        u"abc defZ| ghi"_s, Oracle::Agrees, u"abc def"_s);
    // A break after a hyphen leaves no space behind, so here the caret goes after the row's last
    // character, at 5, as in a word broken in its middle.
    row("a row wrapped after a hyphen", u"|well-known"_s, {key(Qt::Key_End)}, u"well-|known"_s, Oracle::Agrees,
        u"well-"_s);
    row("a row of ideographs", u"|\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D"_s, {key(Qt::Key_End)},
        u"\u4E00\u4E8C\u4E09|\u56DB\u4E94\u516D"_s, Oracle::Agrees, u"\u4E00\u4E8C\u4E09"_s);
    // Each of these letters takes two UTF-16 units and four bytes. The caret must land after two
    // whole letters, at unit 4 or byte 8, and not between the halves of a pair.
    row("a row of astral characters broken between two", u"|\U0001D400\U0001D401\U0001D402\U0001D403"_s,
        {key(Qt::Key_End)}, u"\U0001D400\U0001D401|\U0001D402\U0001D403"_s, Oracle::Agrees, u"\U0001D400\U0001D401"_s);
    // End follows the reading order: it goes after the seventh of the eleven letters, which is
    // drawn at the left end of the first row.
    row("a right-to-left word broken mid-word", u"|"_s + shalom + alefbet + shalom, {key(Qt::Key_End)},
        shalom + alefbet + u"|"_s + shalom, Oracle::Agrees, shalom + alefbet);
}

void tst_TextViewKeys::endStopsAfterTheRowsLastCharacter()
{
    checkkeys();
}

void tst_TextViewKeys::arrowsLeaveALineAtItsVisualEnds_data()
{
    keycolumns();
    // Left and Right mean directions on the screen. In a right-to-left line the stored text starts
    // at the right end, so Left reads on towards the next line and Right goes back towards the one
    // before.
    const Key left = key(Qt::Key_Left);
    const Key right = key(Qt::Key_Right);
    const QString h = shalom;

    row("RTL line: Left at its left end goes on to the next line", u"abc\n"_s + h + u"|\ndef"_s, {left},
        u"abc\n"_s + h + u"\n|def"_s);
    row("RTL line: Right at its right end goes back to the line before", u"abc\n|"_s + h + u"\ndef"_s, {right},
        u"abc|\n"_s + h + u"\ndef"_s);
    row("RTL line: Left at its right end goes into it", u"abc\n|"_s + h, {left},
        u"abc\n"_s + h.left(1) + u"|"_s + h.mid(1));
    row("RTL line: Right at its left end goes into it", h + u"|\nabc"_s, {right},
        h.left(3) + u"|"_s + h.mid(3) + u"\nabc"_s);
    // Four presses pass the four letters and the fifth crosses the line break, which is a step of
    // its own.
    row("RTL line: Left walks through it and on", u"|"_s + h + u"\ndef"_s, times(5, left), h + u"\n|def"_s);
    row("RTL line: Right walks back through it and on", u"abc\n"_s + h + u"|"_s, times(5, right), u"abc|\n"_s + h);
    row("RTL lines: Left crosses from one to the next", h + u"|\n"_s + alefbet, {left}, h + u"\n|"_s + alefbet);
    row("RTL lines: Right crosses back to the one before", h + u"\n|"_s + alefbet, {right}, h + u"|\n"_s + alefbet);
    // Eight presses are four letters, the line break and three letters, so the walk ends exactly
    // at the end of the second line.
    row("RTL lines: Left walks through both", u"|"_s + h + u"\n"_s + alefbet, times(8, left),
        h + u"\n"_s + alefbet + u"|"_s);
    row("Arabic line: Left at its left end goes on", salam + u"|\nabc"_s, {left}, salam + u"\n|abc"_s);
    row("Arabic line: Right at its right end goes back", u"abc\n|"_s + salam, {right}, u"abc|\n"_s + salam);
    // With no line after it there is nowhere to go on to, so the caret must stay put and not wrap
    // round or turn back into the line.
    row("RTL last line: Left at its left end stays", u"abc\n"_s + h + u"|"_s, {left}, u"abc\n"_s + h + u"|"_s);
    row("RTL first line: Right at its right end stays", u"|"_s + h + u"\nabc"_s, {right}, u"|"_s + h + u"\nabc"_s);
    row("RTL line: Shift+Left at its left end selects into the next line", u"abc\n"_s + h + u"|\ndef"_s,
        {shift(Qt::Key_Left)}, u"abc\n"_s + h + u"^\n|def"_s);
    row("RTL line: Shift+Right at its right end selects into the line before", u"abc\n|"_s + h + u"\ndef"_s,
        {shift(Qt::Key_Right)}, u"abc|\n^"_s + h + u"\ndef"_s);
    row("RTL line: Shift+Left walks through it and on", u"|"_s + h + u"\ndef"_s, times(5, shift(Qt::Key_Left)),
        u"^"_s + h + u"\n|def"_s);
    // Qt's visual steps pass over the place after the first row's last letter, before the space,
    // where QPlainTextEdit's logical steps stop: it needs one Left more.
    row("RTL line wrapped in two rows: Left walks through both and on", u"|"_s + h + u" "_s + h + u"\nabc"_s,
        times(9, left), h + u" "_s + h + u"\n|abc"_s, Oracle::Differs, h);
    row("RTL line after an empty one: Right at its right end goes to the empty line", u"abc\n\n|"_s + h, {right},
        u"abc\n|\n"_s + h);
    // With something selected, an arrow without Shift drops the selection and goes to its edge on
    // that side, with no further step. The next row has caret and anchor swapped, to show that the
    // side decides and not where the caret was.
    row("RTL line: Left with a selection goes to its left end", u"^"_s + h + u"|"_s, {left}, h + u"|"_s);
    row("RTL line: Left with a selection made backwards goes to its left end", u"|"_s + h + u"^"_s, {left}, h + u"|"_s);
    row("RTL line: Right with a selection goes to its right end", u"^"_s + h + u"|"_s, {right}, u"|"_s + h);

    // In a line of mixed directions the view steps visually and QPlainTextEdit logically: they stop in
    // different places inside the line and leave it from different places, though a walk through
    // the whole line ends in the same place.
    row("LTR line ending in RTL: Right at its visual right end goes on", u"xyz |"_s + h + u"\ndef"_s, {right},
        u"xyz "_s + h + u"\n|def"_s, Oracle::Differs);
    // Ten presses go one past the line: "xyz " and the four Hebrew letters are eight characters,
    // the ninth step crosses the break and the tenth passes "d".
    row("LTR line ending in RTL: Right walks through it and on", u"|xyz "_s + h + u"\ndef"_s, times(10, right),
        u"xyz "_s + h + u"\nd|ef"_s);
    row("LTR line ending in RTL: Left at its visual left end goes back", u"abc\n|xyz "_s + h, {left},
        u"abc|\nxyz "_s + h);
    // In a right-to-left line the Latin word is drawn at the far left, and the place before its
    // "x" is the line's visual left end. Left therefore leaves the line from there, although three
    // letters still follow in the stored text.
    row("RTL line ending in LTR: Left at its visual left end goes on", h + u" |xyz\ndef"_s, {left}, h + u" xyz\n|def"_s,
        Oracle::Differs);
    row("RTL line ending in LTR: Left walks through it and on", u"|"_s + h + u" xyz\ndef"_s, times(9, left),
        h + u" xyz\n|def"_s);
    row("RTL line ending in LTR: Right at its visual right end goes back", u"abc\n|"_s + h + u" xyz"_s, {right},
        u"abc|\n"_s + h + u" xyz"_s);
    // "ab ", four letters and " cd" are ten characters, so the eleventh press crosses the break to
    // "ef". In the last row the sum is 4 + 4 + 3 = 11, and the twelfth press crosses.
    row("LTR line with RTL inside: Right walks through it and on", u"|ab "_s + h + u" cd\nef"_s, times(11, right),
        u"ab "_s + h + u" cd\n|ef"_s);
    row("RTL line with LTR inside: Left walks through it and on", u"|"_s + h + u" ab "_s + alefbet + u"\nef"_s,
        times(12, left), h + u" ab "_s + alefbet + u"\n|ef"_s);
}

void tst_TextViewKeys::arrowsLeaveALineAtItsVisualEnds()
{
    checkkeys();
}

void tst_TextViewKeys::arrowsCrossTheSegmentsOfALongLine_data()
{
    // The words hold only characters of a single UTF-16 unit, which the test relies on when it
    // counts units as steps. The Hebrew letters take two bytes each and the spaces one, so the
    // same steps differ in bytes.
    QTest::addColumn<QString>("word");
    QTest::addColumn<Qt::Key>("forward");  // the arrow that reads on
    QTest::addColumn<Qt::Key>("backward");
    QTest::newRow("right-to-left") << shalom + u" "_s + alefbet + u" "_s << Qt::Key_Left << Qt::Key_Right;
    QTest::newRow("left-to-right") << u"hello world "_s << Qt::Key_Right << Qt::Key_Left;
}

// The arrows read on over the boundary between two segments of a line longer than one, and back.
void tst_TextViewKeys::arrowsCrossTheSegmentsOfALongLine()
{
    QFETCH(QString, word);
    QFETCH(Qt::Key, forward);
    QFETCH(Qt::Key, backward);
    QString line;
    // The size is counted in bytes, as segments are. Three times the segment size makes sure that
    // the line is split, and the check of segments(0) below guards against the test passing on an
    // unsplit line.
    while (line.toUtf8().size() < 3 * ScrollUnits::segmentsize)
        line += word;
    const QByteArray bytes = line.toUtf8();
    TextView view;
    QVERIFY(showat(view, {}));
    view.setbuffer(TextBuffer(bytes));
    // The units are computed here from the view's own buffer, only to learn where the first
    // segment ends. The view is then driven by keys alone.
    ScrollUnits units;
    units.rebuild(view.buffer());
    QVERIFY(units.segments(0) > 1);
    const int boundary = utf16before(bytes, units.range(view.buffer(), {0, 0}).second);
    // Five stops, from two characters before the boundary to two after it. The middle one is the
    // boundary itself, which the caret must stop at once, not twice and not at all.
    QList<qsizetype> stops;  // two characters either side of the boundary
    for (int step = -2; step <= 2; ++step)
        stops << bytesbefore(line, boundary + step);

    view.setcaret(stops.front());
    for (int step = 1; step < stops.size(); ++step) {
        QTest::keyClick(&view, forward);
        QCOMPARE(view.caret(), stops[step]);
    }
    // The caret is still on the last stop from the walk forward, so the walk back starts by
    // expecting the one before it and ends at the first.
    for (int step = int(stops.size()) - 2; step >= 0; --step) {
        QTest::keyClick(&view, backward);
        QCOMPARE(view.caret(), stops[step]);
    }
}

void tst_TextViewKeys::arrowsStepOverWholeClusters_data()
{
    keycolumns();
    for (const char32_t code : prepended) {
        const QString sign = character(code);
        const QByteArray name = u"U+%1"_s.arg(uint(code), 4, 16, QChar(u'0')).toUpper().toUtf8();
        for (const QString &after : {u" "_s, u"b"_s}) {
            const QByteArray with = name + (after == u" "_s ? " and a space" : " and a letter");
            // One press must cross the sign together with what follows it. For U+0600 and a space
            // that is two UTF-16 units, for U+110BD three, and in neither case may the caret stop
            // between the two.
            const QString cluster = sign + after;
            row(with + ": Right", u"a|"_s + cluster + u"c"_s, {key(Qt::Key_Right)}, u"a"_s + cluster + u"|c"_s);
            row(with + ": Left", u"a"_s + cluster + u"|c"_s, {key(Qt::Key_Left)}, u"a|"_s + cluster + u"c"_s);
            row(with + ": Shift+Right", u"a|"_s + cluster + u"c"_s, {shift(Qt::Key_Right)},
                u"a^"_s + cluster + u"|c"_s);
            row(with + ": Shift+Left", u"a"_s + cluster + u"|c"_s, {shift(Qt::Key_Left)}, u"a|"_s + cluster + u"^c"_s);
            row(with + ": Right and Left", u"a|"_s + cluster + u"c"_s, {key(Qt::Key_Right), key(Qt::Key_Left)},
                u"a|"_s + cluster + u"c"_s);
            // In a right-to-left line the letters are Hebrew.
            const QString h = shalom.left(1);
            const QString b = shalom.mid(1, 1);
            // The third letter of the word goes into the cluster, as the first and second already
            // stand on either side of it. A space is kept as it is, since it takes its direction
            // from the letters around it.
            const QString rtlcluster = sign + (after == u" "_s ? after : shalom.mid(2, 1));
            row(with + ", right-to-left: Left", h + u"|"_s + rtlcluster + b, {key(Qt::Key_Left)},
                h + rtlcluster + u"|"_s + b);
            row(with + ", right-to-left: Right", h + rtlcluster + u"|"_s + b, {key(Qt::Key_Right)},
                h + u"|"_s + rtlcluster + b);
            row(with + ", right-to-left: Shift+Left", h + u"|"_s + rtlcluster + b, {shift(Qt::Key_Left)},
                h + u"^"_s + rtlcluster + u"|"_s + b);
            row(with + ", right-to-left: Shift+Right", h + rtlcluster + u"|"_s + b, {shift(Qt::Key_Right)},
                h + u"|"_s + rtlcluster + u"^"_s + b);
        }
    }
}

void tst_TextViewKeys::arrowsStepOverWholeClusters()
{
    checkkeys();
}

void tst_TextViewKeys::arrowsStopOnlyBetweenClusters_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    for (const QString &line : clusteredlines()) {
        // Shift takes its own rows because extending a selection moves the caret too, and it must
        // stop at the same places as a plain arrow.
        QTest::addRow("%s", qPrintable(hexadecimal(line))) << line << Qt::KeyboardModifiers();
        QTest::addRow("%s, with Shift", qPrintable(hexadecimal(line)))
            << line << Qt::KeyboardModifiers(Qt::ShiftModifier);
    }
}

// From the line's start, the arrow that reads on walks to the start of the next line, and from its
// last stop there the other arrow walks back to the end of the line before. Every stop in the line
// is between two clusters, and either walk stops at every boundary.
void tst_TextViewKeys::arrowsStopOnlyBetweenClusters()
{
    QFETCH(QString, line);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    // A line above and one below give the walks somewhere to leave to. "above" and its line break
    // are six bytes, so the line starts at 6, start - 1 is the end of "above", and end + 1 is the
    // start of "below".
    const QByteArray bytes = "above\n" + line.toUtf8() + "\nbelow";
    const qsizetype start = 6;
    const qsizetype end = start + line.toUtf8().size();
    const std::set<int> boundaries = clusterboundaries(line);
    TextView view;
    QVERIFY(showat(view, {}));
    view.setbuffer(TextBuffer(bytes));
    // The arrow that reads on depends on the line's base direction, which Qt takes from its first
    // strongly directed character.
    const bool rtl = line.isRightToLeft();

    // The stops in the line, in UTF-16 units from its start, those inside a cluster, and the last
    // caret in the line before it leaves.
    const auto walk = [&](Qt::Key arrow) {
        // The place where the walk begins counts as a stop, although no key leads to it. Without
        // it the set would lack one boundary and could not equal the full list.
        std::set<int> stops{utf16before(bytes, view.caret()) - int(start)};
        QStringList inside;
        qsizetype last = view.caret();
        // The limit ends the walk when the caret gets stuck or goes round in circles. It allows
        // about four presses for each UTF-16 unit, and if it runs out, the check that the caret
        // reached the neighbouring line fails.
        for (int step = 0; step < 4 * line.size() + 4; ++step) {
            QTest::keyClick(&view, arrow, modifiers);
            // The caret is tested before it is recorded, so last keeps the final place inside the
            // line while the view's caret already stands in the neighbouring one.
            if (view.caret() < start || view.caret() > end)
                break;
            last = view.caret();
            const int at = utf16before(bytes, last) - int(start);
            if (!boundaries.count(at))
                inside << QString::number(at);
            stops.insert(at);
        }
        return std::tuple(stops, inside.join(u' '), last);
    };

    view.setcaret(start);
    const auto [forward, forwardinside, last] = walk(rtl ? Qt::Key_Left : Qt::Key_Right);
    // Stops inside a cluster are checked first, so that the failure lists their offsets. The
    // comparison of the whole lists further down then finds the boundaries that were passed over.
    QCOMPARE(forwardinside, QString());
    QCOMPARE(view.caret(), end + 1);
    QCOMPARE(listed(forward), listed(boundaries));

    // The way back starts from the last stop and not from the line's end, because in a line of
    // mixed directions the place from which the caret leaves need not be the end of the stored
    // text.
    view.setcaret(last);
    const auto [backward, backwardinside, first] = walk(rtl ? Qt::Key_Right : Qt::Key_Left);
    QCOMPARE(backwardinside, QString());
    QCOMPARE(view.caret(), start - 1);
    QCOMPARE(listed(backward), listed(boundaries));
}

void tst_TextViewKeys::clicksLandBetweenClusters_data()
{
    QTest::addColumn<QString>("line");
    for (const QString &line : clusteredlines())
        QTest::addRow("%s", qPrintable(hexadecimal(line))) << line;
}

// A click anywhere along the line puts the caret between two clusters.
void tst_TextViewKeys::clicksLandBetweenClusters()
{
    QFETCH(QString, line);
    const std::set<int> boundaries = clusterboundaries(line);
    const QByteArray bytes = line.toUtf8();
    TextView view;
    QVERIFY(showat(view, {}));
    view.setbuffer(TextBuffer(bytes));
    // The caret's rectangle at offset 0 gives the height of the line's row. Only x varies below,
    // one pixel at a time over the whole viewport, so the margins and the empty space beside the
    // text are clicked as well.
    const int y = view.caretrect(0).toRect().center().y();
    for (int x = 0; x < view.viewport()->width(); ++x) {
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, QPoint(x, y));
        const int at = utf16before(bytes, view.caret());
        QVERIFY2(boundaries.count(at), qPrintable(u"a click at x %1 put the caret at %2"_s.arg(x).arg(at)));
        // A plain click must leave nothing selected, even though it follows closely on the one
        // before.
        QCOMPARE(view.anchor(), view.caret());
    }
}

void tst_TextViewKeys::upAndDownLandBetweenClusters_data()
{
    QTest::addColumn<QString>("line");
    for (const QString &line : clusteredlines())
        QTest::addRow("%s", qPrintable(hexadecimal(line))) << line;
}

// Down from every column of the line above, and Up from every column of the line below, put the
// caret between two clusters of the line between them.
void tst_TextViewKeys::upAndDownLandBetweenClusters()
{
    QFETCH(QString, line);
    const std::set<int> boundaries = clusterboundaries(line);
    // Narrow letters put the starting columns close together, so that the moves aim at many
    // different places in the line between. The Hebrew ruler has as many letters and does the same
    // from the right-hand side.
    const QString ruler = u"iiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiiii"_s;
    const QString rtlruler = QString(ruler.size(), QChar(0x05D5));
    for (const QString &around : {ruler, rtlruler}) {
        const QString text = around + u"\n"_s + line + u"\n"_s + around;
        const QByteArray bytes = text.toUtf8();
        // Counts in UTF-16 units, like from and at. Only the calls to the view use bytes,
        // converted from the whole text.
        const int start = int(around.size()) + 1;
        TextView view;
        QVERIFY(showat(view, {}));
        // The end of the ruler is a column too, hence the <=.
        for (int column = 0; column <= around.size(); ++column) {
            // The lower ruler starts after the line and its break: with a line of 9 units, column
            // 0 below is start + 10.
            const int below = start + int(line.size()) + 1 + column;
            for (const auto &[from, arrow] : {std::pair(column, Qt::Key_Down), std::pair(below, Qt::Key_Up)}) {
                view.setbuffer(TextBuffer(bytes));  // and so forgets the column of the last move
                view.setcaret(bytesbefore(text, from));
                QTest::keyClick(&view, arrow);
                const int at = utf16before(bytes, view.caret()) - start;
                // Also fails when the caret did not move or went past the line, because its offset
                // is then negative or beyond the last boundary.
                QVERIFY2(boundaries.count(at), qPrintable(u"from %1 the caret went to %2"_s.arg(from).arg(at)));
            }
        }
    }
}

void tst_TextViewKeys::modifiersAloneKeepTheColumn_data()
{
    keycolumns();
    // The caret starts in column 6. "ab" is too short for it, so the first Down stops at that
    // line's end, and only a remembered column can bring the second Down back to 6. A key that
    // made the view forget would end in column 2.
    const QString start = u"abcdef|gh\nab\nabcdefgh"_s;
    const QString below = u"abcdefgh\nab\nabcdef|gh"_s;
    const Key down = key(Qt::Key_Down);
    row("Down twice", start, {down, down}, below);
    row("Shift+Down twice", start, {shift(Qt::Key_Down), shift(Qt::Key_Down)}, u"abcdef^gh\nab\nabcdef|gh"_s);
    row("Shift+Down, Shift alone, Shift+Down", start, {shift(Qt::Key_Down), alone(Qt::Key_Shift), shift(Qt::Key_Down)},
        u"abcdef^gh\nab\nabcdef|gh"_s);
    row("Down, Shift alone, Down", start, {down, alone(Qt::Key_Shift), down}, below);
    row("Down, Ctrl alone, Down", start, {down, alone(Qt::Key_Control), down}, below);
    row("Down, Alt alone, Down", start, {down, alone(Qt::Key_Alt), down}, below);
    row("Down, Meta alone, Down", start, {down, alone(Qt::Key_Meta), down}, below);
    row("Down, AltGr alone, Down", start, {down, alone(Qt::Key_AltGr), down}, below);
    row("Down, Caps Lock, Down", start, {down, alone(Qt::Key_CapsLock), down}, below);
    row("Down, Num Lock, Down", start, {down, alone(Qt::Key_NumLock), down}, below);
    row("Down, Super alone, Down", start, {down, alone(Qt::Key_Super_L), down}, below);
    row("Down, Ctrl+Shift alone, Down", start, {down, alone(Qt::Key_Control), alone(Qt::Key_Shift), down}, below);
    // The same two moves in the other direction, from the text that the rows above end with back
    // to the one they start from.
    row("Up, Ctrl alone, Up", below, {key(Qt::Key_Up), alone(Qt::Key_Control), key(Qt::Key_Up)}, start);
    // The counterpart to the rows above: Left moves the caret from column 2 to 1 in the short
    // line, and the next Down must go on from 1, not from the old 6.
    row("Down, Left, Down forgets it", start, {down, key(Qt::Key_Left), down}, u"abcdefgh\nab\na|bcdefgh"_s);
}

void tst_TextViewKeys::modifiersAloneKeepTheColumn()
{
    checkkeys();
}

// A click moves the caret as a key does: Down after it goes from where it now is.
void tst_TextViewKeys::aClickStartsANewColumn()
{
    // The lines start at offsets 0, 9, 12 and 21. Down from column 6 stops at 11, the end of "ab",
    // which leaves 6 remembered as the wanted column.
    ShownView shown("abcdefgh\nab\nabcdefgh\nabcdefgh");
    TextView &view = shown.view;
    view.setcaret(6);
    QTest::keyClick(&view, Qt::Key_Down);
    QCOMPARE(view.caret(), qsizetype(11));
    const QRectF target = view.caretrect(19);
    // Clicking the centre of an empty rectangle would hit some other place, so the target is
    // checked before it is used.
    QVERIFY(!target.isEmpty());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, target.center().toPoint());
    QCOMPARE(view.caret(), qsizetype(19));
    QTest::keyClick(&view, Qt::Key_Down);
    // 28 is column 7 of the last line, the column of the click at 19. Had the view kept the
    // earlier column 6, the caret would be at 27.
    QCOMPARE(view.caret(), qsizetype(28));
}

void tst_TextViewKeys::typedTextIsWhatQtWidgetsTake_data()
{
    keycolumns();
    // Both helpers press one key between "a" and "b" and leave the oracle at Agrees, so
    // QPlainTextEdit has to take or refuse the same character.
    const auto types = [](const char *name, const QString &text, Qt::Key pressed = Qt::Key_unknown,
                          Qt::KeyboardModifiers modifiers = {}) {
        row(name, u"a|b"_s, {typed(text, pressed, modifiers)}, u"a"_s + text + u"|b"_s);
    };
    const auto ignored = [](const char *name, const QString &text, Qt::Key pressed = Qt::Key_unknown,
                            Qt::KeyboardModifiers modifiers = {}) {
        row(name, u"a|b"_s, {typed(text, pressed, modifiers)}, u"a|b"_s);
    };
    types("ZWNJ, Shift+Space on a Persian layout", u"\u200C"_s, Qt::Key(0x200C), Qt::ShiftModifier);
    // Format characters are taken even with Ctrl+Shift, while a letter with the same modifiers is
    // refused further down. A test of the modifiers alone, made before looking at the character,
    // would break one of the two rows.
    types("ZWNJ with Ctrl+Shift", u"\u200C"_s, Qt::Key(0x200C), Qt::ControlModifier | Qt::ShiftModifier);
    types("ZWJ", u"\u200D"_s);
    types("left-to-right mark", u"\u200E"_s);
    types("right-to-left mark", u"\u200F"_s);
    types("Arabic letter mark", u"\u061C"_s);
    types("word joiner", u"\u2060"_s);
    types("soft hyphen", u"\u00AD"_s);
    types("zero width no-break space", u"\uFEFF"_s);
    types("language tag, an astral format character", u"\U000E0001"_s);
    types("private use", u"\uE000"_s);
    types("private use, last of the BMP", u"\uF8FF"_s);
    types("private use, astral", u"\U000F0000"_s);
    types("a letter", u"x"_s, Qt::Key_X);
    types("a letter with Shift", u"X"_s, Qt::Key_X, Qt::ShiftModifier);
    types("a letter with Alt, which no menu takes", u"x"_s, Qt::Key_X, Qt::AltModifier);
    // Ctrl together with Alt must type, because some systems report AltGr that way. Ctrl alone and
    // Ctrl+Shift must not, as the ignored rows show.
    types("a letter with Ctrl+Alt, AltGr on some systems", u"x"_s, Qt::Key_X, Qt::ControlModifier | Qt::AltModifier);
    types("an astral letter", u"\U0001D400"_s);
    // QPlainTextEdit's plain text gives a no-break space back as a space.
    row("no-break space", u"a|b"_s, {typed(u"\u00A0"_s, Qt::Key_nobreakspace)}, u"a\u00A0|b"_s, Oracle::Differs);
    // Taken, whereas the unassigned U+0378 below is refused: being unknown to the tables does not
    // decide in the same way for characters outside the BMP.
    types("an astral character Qt's tables do not know", u"\U0002FFFD"_s);
    ignored("private use with Ctrl", u"\uE000"_s, Qt::Key_unknown, Qt::ControlModifier);
    ignored("a letter with Ctrl+Shift", u"X"_s, Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    ignored("Escape", u"\x1b"_s, Qt::Key_Escape);
    ignored("a bell", u"\x07"_s);
    ignored("next line, a C1 control", u"\u0085"_s);
    ignored("Ctrl+B as a control character", u"\x02"_s, Qt::Key_B, Qt::ControlModifier);
    ignored("a lone low surrogate", QString(QChar(0xDC00)));
    ignored("an unassigned character", u"\u0378"_s);
    // Pressed as plain keys with no text given, so the character comes from the key, as opposed to
    // the typed rows above.
    row("Tab types a tab", u"a|b"_s, {key(Qt::Key_Tab)}, u"a\t|b"_s);
    row("Return types a line break", u"a|b"_s, {key(Qt::Key_Return)}, u"a\n|b"_s);
    row("ZWNJ replaces the selection", u"a^bc|d"_s, {typed(u"\u200C"_s, Qt::Key(0x200C), Qt::ShiftModifier)},
        u"a\u200C|d"_s);
}

void tst_TextViewKeys::typedTextIsWhatQtWidgetsTake()
{
    checkkeys();
}

void tst_TextViewKeys::inputMethodsCommitEveryCharacter_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("end");
    // The commit must come out unchanged right before the caret, with no filtering as for typed
    // keys: the marks and private use characters arrive whole.
    const auto commits = [](const char *name, const QString &commit) {
        QTest::newRow(name) << u"a|b"_s << commit << u"a"_s + commit + u"|b"_s;
    };
    commits("ZWNJ", u"\u200C"_s);
    commits("ZWJ", u"\u200D"_s);
    commits("left-to-right mark", u"\u200E"_s);
    commits("right-to-left mark", u"\u200F"_s);
    commits("word joiner", u"\u2060"_s);
    commits("soft hyphen", u"\u00AD"_s);
    commits("private use", u"\uE000"_s);
    commits("private use, astral", u"\U000F0000"_s);
    commits("Persian word with ZWNJ", u"\u0645\u06CC\u200C\u0631\u0648\u0645"_s);
    QTest::newRow("ZWNJ over a selection") << u"a^bc|d"_s << u"\u200C"_s << u"a\u200C|d"_s;
}

// A commit of an input method arrives whole at the caret, as in QPlainTextEdit.
void tst_TextViewKeys::inputMethodsCommitEveryCharacter()
{
    QFETCH(QString, start);
    QFETCH(QString, commit);
    QFETCH(QString, end);
    TextView view;
    QPlainTextEdit oracle;
    QVERIFY(showat(view, {}));
    QVERIFY(showat(oracle, {}));
    setmarked(view, parse(start));
    setmarked(oracle, parse(start));
    // A preedit comes first, as when a user composes. The commit event carries no preedit of its
    // own, so the "x" has to disappear and must not show up in the final text.
    QInputMethodEvent preedit(u"x"_s, {});
    QInputMethodEvent committed;
    committed.setCommitString(commit);
    // The casts give both pointers one type, which the braced list needs. sendEvent() delivers at
    // once and does not take ownership, so both events can live on the stack and serve for the two
    // widgets.
    for (QWidget *widget : {static_cast<QWidget *>(&view), static_cast<QWidget *>(&oracle)}) {
        QApplication::sendEvent(widget, &preedit);
        QApplication::sendEvent(widget, &committed);
    }
    QCOMPARE(marked(view), end);
    QCOMPARE(marked(oracle), end);
}

namespace {

// A shown view with the keyboard, in edit mode or in view mode, holding the marked text.
bool prepare(TextView &view, Mode mode, const QString &start)
{
    if (!showat(view, {}))
        return false;
    // The text and selection are put in after the mode is set, so the rows in view mode also rely
    // on setbuffer() and setselection() working while the view is read-only.
    view.setreadonly(mode == Mode::View);
    setmarked(view, parse(start));
    return true;
}

// Asked as Qt's input method support asks the focus widget before it offers one.
bool takesinputmethods(QWidget *widget)
{
    // A widget that leaves the query unanswered gives an invalid QVariant, which toBool() turns
    // into false.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(widget, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// Returned as a QString so that it can be cut at UTF-16 offsets, which is how Qt's input method
// queries count. The view's own offsets are bytes and must be converted first.
QString shownunits(const TextView &view)
{
    return QString::fromUtf8(view.buffer().utf8());
}

}  // namespace

void tst_TextViewKeys::keysActAsAUserExpects_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("clipboard");  // afterwards; it holds "clip" before the keys
    // Hides the row() used by the tables above, since these rows have a mode and a clipboard and
    // no oracle. Leaving out the last argument states that the keys must not touch the clipboard.
    const auto row = [](const char *name, Mode mode, const QString &start, const QKeySequence &keys, const QString &end,
                        const QString &clipboard = u"clip"_s) {
        QTest::newRow(name) << mode << start << keys << end << clipboard;
    };
    const Mode edit = Mode::Edit;
    const Mode view = Mode::View;

    row("Tab inserts a tab", edit, u"ab|c"_s, QKeySequence(Qt::Key_Tab), u"ab\t|c"_s);
    row("Return inserts a line break", edit, u"ab|c"_s, QKeySequence(Qt::Key_Return), u"ab\n|c"_s);
    row("keypad Enter inserts a line break", edit, u"ab|c"_s, QKeySequence(Qt::Key_Enter), u"ab\n|c"_s);
    row("Return replaces the selection", edit, u"a^bc|d"_s, QKeySequence(Qt::Key_Return), u"a\n|d"_s);
    row("typing replaces the selection", edit, u"a|bc^d"_s, QKeySequence(Qt::Key_X), u"ax|d"_s);
    row("Backspace deletes the character before", edit, u"ab|c"_s, QKeySequence(Qt::Key_Backspace), u"a|c"_s);
    row("Backspace at the start does nothing", edit, u"|abc"_s, QKeySequence(Qt::Key_Backspace), u"|abc"_s);
    row("Backspace joins two lines", edit, u"ab\n|cd"_s, QKeySequence(Qt::Key_Backspace), u"ab|cd"_s);
    row("Backspace deletes the selection", edit, u"a^bc|d"_s, QKeySequence(Qt::Key_Backspace), u"a|d"_s);
    // The emoji is two UTF-16 units and four bytes. Deleting by unit or by byte would leave a
    // broken character behind.
    row("Backspace deletes an astral character whole", edit, u"a😀|b"_s, QKeySequence(Qt::Key_Backspace), u"a|b"_s);
    row("Delete deletes the character after", edit, u"ab|c"_s, QKeySequence(Qt::Key_Delete), u"ab|"_s);
    row("Delete at the end does nothing", edit, u"abc|"_s, QKeySequence(Qt::Key_Delete), u"abc|"_s);
    row("Delete joins two lines", edit, u"ab|\ncd"_s, QKeySequence(Qt::Key_Delete), u"ab|cd"_s);
    row("Delete deletes the selection", edit, u"a|bc^d"_s, QKeySequence(Qt::Key_Delete), u"a|d"_s);
    row("Delete deletes an astral character whole", edit, u"a|😀b"_s, QKeySequence(Qt::Key_Delete), u"a|b"_s);
    // The letter and its combining accent are two characters but one cluster, and Delete must
    // remove both, leaving no accent to settle on the "a".
    row("Delete deletes a combining sequence whole", edit, u"a|e\u0301b"_s, QKeySequence(Qt::Key_Delete), u"a|b"_s);

    row("Left moves one character", edit, u"ab|c"_s, QKeySequence(Qt::Key_Left), u"a|bc"_s);
    row("Right moves one character", edit, u"ab|c"_s, QKeySequence(Qt::Key_Right), u"abc|"_s);
    row("Left over an astral character", edit, u"a😀|b"_s, QKeySequence(Qt::Key_Left), u"a|😀b"_s);
    row("Right over an astral character", edit, u"a|😀b"_s, QKeySequence(Qt::Key_Right), u"a😀|b"_s);
    row("Left over a combining sequence", edit, u"ae\u0301|b"_s, QKeySequence(Qt::Key_Left), u"a|e\u0301b"_s);
    row("Right over a combining sequence", edit, u"a|e\u0301b"_s, QKeySequence(Qt::Key_Right), u"ae\u0301|b"_s);
    // Two indicators, eight bytes in all, form one flag, so a single press must pass both.
    row("Right over a flag of two regional indicators", edit, u"a|🇫🇷b"_s, QKeySequence(Qt::Key_Right), u"a🇫🇷|b"_s);
    row("Left from a line's start to the end of the one before", edit, u"ab\n|cd"_s, QKeySequence(Qt::Key_Left),
        u"ab|\ncd"_s);
    row("Right from a line's end to the start of the next", edit, u"ab|\ncd"_s, QKeySequence(Qt::Key_Right),
        u"ab\n|cd"_s);
    row("Up keeps the column", edit, u"abc\nde|f"_s, QKeySequence(Qt::Key_Up), u"ab|c\ndef"_s);
    row("Down keeps the column", edit, u"a|bc\ndef"_s, QKeySequence(Qt::Key_Down), u"abc\nd|ef"_s);
    row("Home goes to the line's start", edit, u"ab\ncd|e\nf"_s, QKeySequence(Qt::Key_Home), u"ab\n|cde\nf"_s);
    row("End goes to the line's end", edit, u"ab\nc|de\nf"_s, QKeySequence(Qt::Key_End), u"ab\ncde|\nf"_s);
    row("Ctrl+Home goes to the text's start", edit, u"ab\ncd|e"_s, ctrlsequence(Qt::Key_Home), u"|ab\ncde"_s);
    row("Ctrl+End goes to the text's end", edit, u"a|b\ncde"_s, ctrlsequence(Qt::Key_End), u"ab\ncde|"_s);
    row("Ctrl+Left goes to the word's start", edit, u"one tw|o three"_s, ctrlsequence(Qt::Key_Left),
        u"one |two three"_s);
    row("Ctrl+Left goes to the word before", edit, u"one |two"_s, ctrlsequence(Qt::Key_Left), u"|one two"_s);
    row("Ctrl+Right goes to the next word", edit, u"o|ne two"_s, ctrlsequence(Qt::Key_Right), u"one |two"_s);

    row("Shift+Left selects a character", edit, u"ab|c"_s, shiftsequence(Qt::Key_Left), u"a|b^c"_s);
    // A QKeySequence holds up to four combinations, and keySequence() presses them one after
    // another, so one value can describe several steps.
    row("Shift+Right twice selects two characters", edit, u"a|bcd"_s,
        QKeySequence(Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right), u"a^bc|d"_s);
    row("Shift+Right selects an astral character whole", edit, u"a|😀b"_s, shiftsequence(Qt::Key_Right), u"a^😀|b"_s);
    row("Shift+Home selects to the line's start", edit, u"ab\ncd|e"_s, shiftsequence(Qt::Key_Home), u"ab\n|cd^e"_s);
    row("Shift+End selects to the line's end", edit, u"a|bc\nd"_s, shiftsequence(Qt::Key_End), u"a^bc|\nd"_s);
    row("Shift+Down selects into the next line", edit, u"a|bc\ndef"_s, shiftsequence(Qt::Key_Down), u"a^bc\nd|ef"_s);
    row("Ctrl+Shift+End selects to the text's end", edit, u"a|b\ncd"_s,
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_End), u"a^b\ncd|"_s);
    // The anchor stays at 7, the end of the text, and the caret moves back to 4, so the expected
    // text has the caret before the anchor.
    row("Ctrl+Shift+Left selects a word", edit, u"one two|"_s,
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Left), u"one |two^"_s);
    row("Ctrl+Backspace deletes the word before", edit, u"one two|"_s, ctrlsequence(Qt::Key_Backspace), u"one |"_s);
    row("Ctrl+Backspace inside a word deletes its start", edit, u"one tw|o"_s, ctrlsequence(Qt::Key_Backspace),
        u"one |o"_s);
    row("Ctrl+Delete deletes the word after", edit, u"one |two three"_s, ctrlsequence(Qt::Key_Delete), u"one |three"_s);

    row("Ctrl+C copies the selection", edit, u"a^b\n😀|c"_s, ctrlsequence(Qt::Key_C), u"a^b\n😀|c"_s, u"b\n😀"_s);
    row("Ctrl+Insert copies the selection", edit, u"a^bc|d"_s, ctrlsequence(Qt::Key_Insert), u"a^bc|d"_s, u"bc"_s);
    row("Ctrl+C copies a no-break space as it is", edit, u"a^b\u00A0c|d"_s, ctrlsequence(Qt::Key_C), u"a^b\u00A0c|d"_s,
        u"b\u00A0c"_s);
    // Copying with an empty selection must not overwrite what the user copied before, so "clip"
    // has to survive.
    row("Ctrl+C with nothing selected keeps the clipboard", edit, u"ab|c"_s, ctrlsequence(Qt::Key_C), u"ab|c"_s);
    row("Ctrl+X cuts the selection", edit, u"a^b\nc|d"_s, ctrlsequence(Qt::Key_X), u"a|d"_s, u"b\nc"_s);
    row("Shift+Delete cuts the selection", edit, u"a^bc|d"_s, shiftsequence(Qt::Key_Delete), u"a|d"_s, u"bc"_s);
    row("Ctrl+V pastes over the selection", edit, u"a^bc|d"_s, ctrlsequence(Qt::Key_V), u"aclip|d"_s);
    row("Shift+Insert pastes at the caret", edit, u"ab|c"_s, shiftsequence(Qt::Key_Insert), u"abclip|c"_s);

    row("view mode: typing changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_X), u"ab|c"_s);
    row("view mode: Return changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Return), u"ab|c"_s);
    row("view mode: Backspace changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Backspace), u"ab|c"_s);
    row("view mode: Delete changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Delete), u"ab|c"_s);
    row("view mode: Ctrl+Backspace changes nothing", view, u"ab|c"_s, ctrlsequence(Qt::Key_Backspace), u"ab|c"_s);
    row("view mode: Ctrl+V pastes nothing", view, u"ab|c"_s, ctrlsequence(Qt::Key_V), u"ab|c"_s);
    row("view mode: Shift+Insert pastes nothing", view, u"ab|c"_s, shiftsequence(Qt::Key_Insert), u"ab|c"_s);
    // Two things are checked at once: the text stays whole, and the clipboard still holds "clip",
    // so a refused cut does not turn into a copy.
    row("view mode: Ctrl+X cuts nothing", view, u"a^bc|d"_s, ctrlsequence(Qt::Key_X), u"a^bc|d"_s);
    row("view mode: Shift+Delete cuts nothing", view, u"a^bc|d"_s, shiftsequence(Qt::Key_Delete), u"a^bc|d"_s);
    row("view mode: Ctrl+C copies the selection", view, u"a^b\nc|d"_s, ctrlsequence(Qt::Key_C), u"a^b\nc|d"_s,
        u"b\nc"_s);
    row("view mode: Ctrl+Insert copies the selection", view, u"a^bc|d"_s, ctrlsequence(Qt::Key_Insert), u"a^bc|d"_s,
        u"bc"_s);
    row("view mode: Right moves the caret", view, u"a|bc"_s, QKeySequence(Qt::Key_Right), u"ab|c"_s);
    row("view mode: Left moves the caret", view, u"ab|c"_s, QKeySequence(Qt::Key_Left), u"a|bc"_s);
    row("view mode: Down moves the caret", view, u"a|bc\ndef"_s, QKeySequence(Qt::Key_Down), u"abc\nd|ef"_s);
    row("view mode: End moves the caret", view, u"a|bc\nd"_s, QKeySequence(Qt::Key_End), u"abc|\nd"_s);
    row("view mode: Ctrl+End moves the caret", view, u"a|bc\nd"_s, ctrlsequence(Qt::Key_End), u"abc\nd|"_s);
    row("view mode: Shift+Right selects", view, u"a|bc"_s, shiftsequence(Qt::Key_Right), u"a^b|c"_s);
    row("view mode: Shift+Down selects", view, u"a|bc\ndef"_s, shiftsequence(Qt::Key_Down), u"a^bc\nd|ef"_s);
    // Selecting and copying in one sequence shows that a selection made by keys in view mode is a
    // real one: two steps take "bc", and the third combination copies it.
    row("view mode: Shift+Right then Ctrl+C copies", view, u"a|bc"_s,
        QKeySequence(Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right,
                     Qt::ControlModifier | Qt::Key_C),
        u"a^bc|"_s, u"bc"_s);
}

void tst_TextViewKeys::keysActAsAUserExpects()
{
    QFETCH(Mode, mode);
    QFETCH(QString, start);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, end);
    QFETCH(QString, clipboard);
    TextView view;
    QVERIFY(prepare(view, mode, start));
    // The clipboard outlives the view, so without this a row would see what an earlier row had
    // copied or cut.
    QApplication::clipboard()->setText(u"clip"_s);

    QTest::keySequence(&view, keys);

    // Text and clipboard go into one list, so that a single failure report covers both. The extra
    // parentheses in the comparison keep the macro from splitting the braces at their comma.
    const QStringList textandclipboard{marked(view), QApplication::clipboard()->text()};
    QCOMPARE(textandclipboard, (QStringList{end, clipboard}));
    // The mode must be the same after the keys as before them.
    QCOMPARE(!view.isreadonly(), mode == Mode::Edit);
}

void tst_TextViewKeys::inputMethodCommitArrivesAtTheCaret_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("preedit");  // sent first, on its own, when not empty
    QTest::addColumn<QString>("commit");
    QTest::addColumn<int>("replacefrom");  // relative to the caret, as QInputMethodEvent has it
    QTest::addColumn<int>("replacelength");
    QTest::addColumn<QString>("end");
    const auto row = [](const char *name, Mode mode, const QString &start, const QString &preedit,
                        const QString &commit, int replacefrom, int replacelength, const QString &end) {
        QTest::newRow(name) << mode << start << preedit << commit << replacefrom << replacelength << end;
    };
    const Mode edit = Mode::Edit;
    const Mode view = Mode::View;
    row("commit at the caret", edit, u"ab|c"_s, {}, u"日本"_s, 0, 0, u"ab日本|c"_s);
    row("commit over the selection", edit, u"a^bc|d"_s, {}, u"日"_s, 0, 0, u"a日|d"_s);
    row("commit of an astral character", edit, u"a|b"_s, {}, u"😀"_s, 0, 0, u"a😀|b"_s);
    row("preedit alone changes no text", edit, u"ab|c"_s, u"にほ"_s, {}, 0, 0, u"ab|c"_s);
    row("commit after a preedit", edit, u"ab|c"_s, u"にほ"_s, u"日本"_s, 0, 0, u"ab日本|c"_s);
    // The replacement starts one unit before the caret and is one unit long, so "c" at offset 2
    // gives way to "C" and the caret ends after it.
    row("commit replacing the character before the caret", edit, u"abc|"_s, {}, u"C"_s, -1, 1, u"abC|"_s);
    row("view mode: commit changes nothing", view, u"ab|c"_s, {}, u"日本"_s, 0, 0, u"ab|c"_s);
    row("view mode: commit over a selection changes nothing", view, u"a^bc|d"_s, {}, u"日"_s, 0, 0, u"a^bc|d"_s);
    row("view mode: commit after a preedit changes nothing", view, u"ab|c"_s, u"にほ"_s, u"日本"_s, 0, 0, u"ab|c"_s);
}

void tst_TextViewKeys::inputMethodCommitArrivesAtTheCaret()
{
    QFETCH(Mode, mode);
    QFETCH(QString, start);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(int, replacefrom);
    QFETCH(int, replacelength);
    QFETCH(QString, end);
    TextView view;
    QVERIFY(prepare(view, mode, start));
    // An input method is offered only to a widget that says it is enabled, so without this check
    // the events sent below could pass although no user would ever get to send them. Nothing is
    // asserted about view mode here.
    if (mode == Mode::Edit)
        QVERIFY(takesinputmethods(&view));

    // Preedit and commit are separate events, and an empty string leaves its event out. In the row
    // with a preedit alone, no commit follows, and the composed text must not have entered the
    // buffer.
    if (!preedit.isEmpty()) {
        QInputMethodEvent composing(preedit, {});
        QApplication::sendEvent(&view, &composing);
    }
    if (!commit.isEmpty()) {
        QInputMethodEvent committing;
        committing.setCommitString(commit, replacefrom, replacelength);
        QApplication::sendEvent(&view, &committing);
    }

    QCOMPARE(marked(view), end);
}

void tst_TextViewKeys::inputMethodQueriesDescribeTheCaret_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("inside a line") << u"hel|lo"_s;
    QTest::newRow("on the second line") << u"first\nsec|ond\nthird"_s;
    QTest::newRow("after an astral character") << u"a😀|b"_s;
    QTest::newRow("with a selection") << u"ab^cd|e"_s;
}

// An input method reads the text around the caret to offer its choices; it may get a piece of it.
void tst_TextViewKeys::inputMethodQueriesDescribeTheCaret()
{
    QFETCH(QString, start);
    TextView view;
    QVERIFY(prepare(view, Mode::Edit, start));
    const QString text = shownunits(view);
    // In "a😀|b" this is 3, although the view's caret is at byte 5.
    const int caret = utf16before(view.buffer().utf8(), view.caret());
    const int anchor = utf16before(view.buffer().utf8(), view.anchor());
    const QString surrounding = view.inputMethodQuery(Qt::ImSurroundingText).toString();
    const int position = view.inputMethodQuery(Qt::ImCursorPosition).toInt();
    // Checked first because any string starts and ends with the empty string, so the two
    // comparisons below would pass with no text at all.
    QVERIFY2(!surrounding.isEmpty(), "no text around the caret");
    // The view may answer with a part of the text, so the two are matched at the caret. For
    // "first\nsec|ond\nthird", an answer of "second" with position 3 fits: the nine units before
    // the caret end with "sec", and the rest starts with "ond".
    QVERIFY(text.left(caret).endsWith(surrounding.left(position)));
    QVERIFY(text.mid(caret).startsWith(surrounding.mid(position)));
    // The selection may have been made in either direction. For "ab^cd|e" it runs from 2 to 4 and
    // must read "cd".
    const int from = std::min(anchor, caret);
    QCOMPARE(view.inputMethodQuery(Qt::ImCurrentSelection).toString(), text.mid(from, std::max(anchor, caret) - from));
}

void tst_TextViewKeys::pastedLineEndsBecomeOneLineBreakEach_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("end");
    QTest::newRow("CR LF") << u"1\r\n2\r\n"_s << u"x1\n2\n|y"_s;
    QTest::newRow("lone CR") << u"1\r2\r"_s << u"x1\n2\n|y"_s;
    QTest::newRow("LF") << u"1\n2"_s << u"x1\n2|y"_s;
    // A CR joins only with an LF directly after it: the first CR is one break, and CR LF is the
    // second. The next row has them the other way round, where LF and CR are a break each.
    QTest::newRow("CR CR LF is two") << u"1\r\r\n2"_s << u"x1\n\n2|y"_s;
    QTest::newRow("LF CR is two") << u"1\n\r2"_s << u"x1\n\n2|y"_s;
    QTest::newRow("mixed") << u"1\r\n2\r3\n4"_s << u"x1\n2\n3\n4|y"_s;
}

void tst_TextViewKeys::pastedLineEndsBecomeOneLineBreakEach()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, end);
    TextView view;
    QVERIFY(prepare(view, Mode::Edit, u"x|y"_s));
    // The paste goes between "x" and "y", so a break lost or doubled at either end of the pasted
    // text shows as well, and the caret must follow the last pasted character.
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(&view, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(marked(view), end);
}

// Makes the QApplication that the widgets and the clipboard need, and runs the slots. The class is
// declared in a source file, so its moc output has to be included after it.
QTEST_MAIN(tst_TextViewKeys)
#include "tst_textviewkeys.moc"
