// The text area as a user meets it: wrapping, keys, the clipboard, input methods and screen readers,
// in edit mode and in view mode. Everything goes through the fixture's handle, Qt's event and
// accessibility interfaces and the clipboard, so that any text area widget can be held to it.
#include "editorfixture.h"
#include "scratchfiles.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Rows name text with "|" at the caret and, when something is selected, "^" at the anchor.
struct Marked
{
    // The text with both marks taken out. Marks are not escaped, so a row cannot have a literal
    // "|" or "^" in its text.
    QString text;
    // Both offsets count UTF-16 units in the text without marks. They are equal when nothing is
    // selected, and the anchor is the larger one when the selection was made backwards.
    int anchor;
    int cursor;
};

// Turns a row's notation into text and offsets. The row must contain a "|"; without one, the
// cursor comes out as -1.
Marked parse(const QString &marked)
{
    const int caret = int(marked.indexOf(u'|'));
    const int from = int(marked.indexOf(u'^'));
    QString text = marked;
    text.remove(u'|').remove(u'^');
    if (from < 0)
        return {text, caret, caret};
    // The mark that stands first shifts the other by one place, so one is taken off the later of
    // the two. "a^bc|d" has marks at 1 and 4 and gives anchor 1, cursor 3 in "abcd"; "a|bc^d"
    // gives anchor 3, cursor 1.
    return from < caret ? Marked{text, from, caret - 1} : Marked{text, from - 1, caret};
}

// The reverse of parse(): writes the area's text, caret and selection as one string, so that a
// single comparison covers all three.
QString marked(const TextAreaHandle &area)
{
    QString text = area.text();
    const int anchor = area.anchor();
    const int cursor = area.cursor();
    // The mark with the larger offset goes in first, because an insertion moves everything behind
    // it. With "abcd", anchor 3 and cursor 1, the text becomes "abc^d" and then "a|bc^d". With
    // equal offsets neither branch runs and only "|" is written.
    if (anchor > cursor)
        text.insert(anchor, u'^');
    text.insert(cursor, u'|');
    if (anchor < cursor)
        text.insert(anchor, u'^');
    return text;
}

void setmarked(TextAreaHandle &area, const QString &marked)
{
    const Marked start = parse(marked);
    // The text has to be set before the selection, since the offsets refer to the new text.
    area.settext(start.text);
    area.select(start.anchor, start.cursor);
}

// Edit is the window as it first shows; View is the state that editor.manual() leaves, in which
// the text cannot be edited.
enum class Mode { Edit, View };

// A shown editor window whose text area has the keyboard; in view mode after a help document,
// whose text is then replaced by a short one that rows can name.
bool prepare(EditorFixture &f, Mode mode)
{
    // The window must be active before focus is given, because QApplication::focusWidget() reports
    // a widget only in the active window. If activation times out, the caller's QVERIFY ends the
    // row here.
    f.root.show();
    if (!QTest::qWaitForWindowActive(&f.root))
        return false;
    if (mode == Mode::View)
        f.editor.manual();
    // Done after manual(), so that it does not matter where opening the document left the focus.
    f.txtarea()->setFocus();
    // Both preconditions are checked here, so a window in the wrong mode fails at the start of a
    // test and is not mistaken for a key that did nothing.
    return f.editable() == (mode == Mode::Edit) && QApplication::focusWidget() == f.txtarea();
}

// Today's widget fails the rows that the fixture names; they are expected failures until the swap.
void expectknownfault()
{
    // QEXPECT_FAIL applies to the next check only, so this must be called directly before the
    // comparison that is expected to fail. If that comparison passes after all, Qt Test reports an
    // unexpected pass, which counts as a failure. Continue lets the checks after it run.
    if (const char *fault = textareaknownfault(QTest::currentDataTag()))
        QEXPECT_FAIL("", fault, Continue);
}

// Asked as Qt's input method support asks the focus widget before it offers one.
bool takesinputmethods(QWidget *widget)
{
    // The widget fills in the answer while it handles the event. If it leaves the value unset, the
    // empty QVariant converts to false.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(widget, &query);
    return query.value(Qt::ImEnabled).toBool();
}

bool validutf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back and wait for more input. A surrogate written out as three bytes, such as
    // ED A0 BD for U+D83D, is an error as well.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);  // the decoder works when its result is taken
    return !decoder.hasError();
}

// The modifier is combined with the key by "|", which makes one key press. Separate arguments to
// QKeySequence are presses made one after another.
QKeySequence ctrl(Qt::Key key)
{
    return QKeySequence(Qt::ControlModifier | key);
}

QKeySequence shift(Qt::Key key)
{
    return QKeySequence(Qt::ShiftModifier | key);
}

}  // namespace

// Lets Mode be the type of a data column, for addColumn and QFETCH. The macro specialises a Qt
// template at global scope, so it cannot move into the unnamed namespace above.
Q_DECLARE_METATYPE(Mode)

class tst_TextArea : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls each _data slot to fill the table and then runs the slot of the same name once
    // per row. Every test makes its own EditorFixture, so no text or dialog answers carry over
    // between rows. The clipboard belongs to the whole application, so the tests that use it set
    // it themselves.
    void longLinesWrapAtTheWidth_data();
    void longLinesWrapAtTheWidth();
    void screenReadersGetTheTextShown_data();
    void screenReadersGetTheTextShown();
    void keysActAsAUserExpects_data();
    void keysActAsAUserExpects();
    void commandKeysWinOverTheTextArea_data();
    void commandKeysWinOverTheTextArea();
    void inputMethodCommitArrivesAtTheCaret_data();
    void inputMethodCommitArrivesAtTheCaret();
    void inputMethodQueriesDescribeTheCaret_data();
    void inputMethodQueriesDescribeTheCaret();
    void pastedLineEndsBecomeOneLineBreakEach_data();
    void pastedLineEndsBecomeOneLineBreakEach();
    void pastedLoneSurrogateNeverReachesAFile_data();
    void pastedLoneSurrogateNeverReachesAFile();
};

void tst_TextArea::longLinesWrapAtTheWidth_data()
{
    QTest::addColumn<int>("width");  // of the window; 0: its normal size
    QTest::addColumn<QString>("line");
    // 14 characters repeated 40 times make 560, the same length as the single word below. The two
    // lines differ only in whether they offer a space to break at, so the second passes only if
    // the area also breaks inside a word.
    const QString words = u"wrapped words "_s.repeated(40);
    const QString word = QString(560, u'w');
    QTest::newRow("words, normal window") << 0 << words;
    QTest::newRow("one long word, normal window") << 0 << word;
    QTest::newRow("words, narrow window") << 400 << words;
    QTest::newRow("one long word, narrow window") << 400 << word;
}

void tst_TextArea::longLinesWrapAtTheWidth()
{
    QFETCH(int, width);
    QFETCH(QString, line);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    if (width > 0) {
        f.root.resize(width, f.root.height());
        // The new size may arrive only after the window system has answered, so the check is
        // repeated while events are processed. The text is set after that, at the final width.
        QTRY_COMPARE(f.root.width(), width);
    }
    // The second line keeps the end of the long line apart from the end of the text: position
    // line.size() is just before the line break.
    f.settext(line + u"\nshort"_s);
    // Places the caret and returns the rectangle that the widget reports to input methods. This
    // shows where a character was laid out without relying on the widget's own layout classes.
    const auto caret = [&f](int position) {
        f.setcursor(position);
        return f.txtarea()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    };
    const QRect start = caret(0);
    const QRect end = caret(int(line.size()));
    // QRect::bottom() is top plus height minus 1. A caret 15 pixels high at top 0 has bottom 14,
    // so one on the next row, at top 15, passes. On an unwrapped line both tops would be equal and
    // the check fails.
    QVERIFY2(end.top() >= start.bottom(), "the caret at the line's end is not below its start");
    // A line can wrap and still have a row that is too wide, so the right edge is checked on its
    // own.
    QVERIFY2(end.right() <= f.viewport()->width(), "the line runs past the right edge");
    for (const QScrollBar *bar : f.txtarea()->findChildren<QScrollBar *>())
        QVERIFY2(bar->orientation() == Qt::Vertical || !bar->isVisible(), "a horizontal scroll bar is shown");
}

void tst_TextArea::screenReadersGetTheTextShown_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QKeySequence>("keys");  // pressed before the interface is asked
    QTest::newRow("empty") << u"|"_s << QKeySequence();
    QTest::newRow("one line, caret inside") << u"hel|lo"_s << QKeySequence();
    // The text is "ab\ncd\n": six units, with the caret at 4. A break counted as two units, or a
    // dropped final break, would show in the count or the caret position.
    QTest::newRow("a line break counts as one unit") << u"ab\nc|d\n"_s << QKeySequence();
    QTest::newRow("caret after a line break") << u"ab\n|cd"_s << QKeySequence();
    // Each emoji is a surrogate pair, so the text has 2 + 1 + 2 + 1 = 6 units and the caret is at
    // 5.
    QTest::newRow("astral characters count as two units") << u"😀a😀|b"_s << QKeySequence();
    // QTextDocument's plain text turns a no-break space into a space and U+2028 into a line break.
    // This row requires that the characters come through unchanged.
    QTest::newRow("no-break space and U+2028 as they are") << u"a\u00A0b\u2028c|"_s << QKeySequence();
    // Offsets follow the order in which the text is stored, not the order on screen: the caret
    // after the Hebrew word is at 4 + 4 = 8.
    QTest::newRow("right-to-left text") << u"abc שלום| def"_s << QKeySequence();
    QTest::newRow("selection across a line break") << u"a^b\ncd|e"_s << QKeySequence();
    // Ends as "abx\n|c", with the caret at 4 of 5 units. The rows with keys catch an interface
    // that still reports the state from before the input.
    QTest::newRow("after typing") << u"ab|c"_s << QKeySequence(Qt::Key_X, Qt::Key_Return);
    QTest::newRow("after moving by keys") << u"|abc\ndef"_s << QKeySequence(Qt::Key_Down, Qt::Key_End);
}

void tst_TextArea::screenReadersGetTheTextShown()
{
    QFETCH(QString, start);
    QFETCH(QKeySequence, keys);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    setmarked(f, start);
    // An empty key sequence presses nothing, so those rows check the text just as setmarked() left
    // it.
    QTest::keySequence(f.txtarea(), keys);

    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(f.txtarea());
    QVERIFY(accessible);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), f.length());
    QCOMPARE(text->text(0, text->characterCount()), f.text());
    QCOMPARE(text->cursorPosition(), f.cursor());
    // The accessibility interface gives a selection as start and end, while the anchor may lie
    // behind the caret, so the two offsets are sorted first.
    const int from = std::min(f.anchor(), f.cursor());
    const int to = std::max(f.anchor(), f.cursor());
    QCOMPARE(text->selectionCount(), from == to ? 0 : 1);
    if (from != to) {
        // -1 is no valid offset, so a selection() that leaves its results untouched cannot match
        // by chance.
        int selectionstart = -1;
        int selectionend = -1;
        text->selection(0, &selectionstart, &selectionend);
        QCOMPARE(selectionstart, from);
        QCOMPARE(selectionend, to);
    }
}

void tst_TextArea::keysActAsAUserExpects_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QString>("clipboard");  // afterwards; it holds "clip" before the keys
    // The default is the text put on the clipboard before the keys. A row that names no clipboard
    // therefore also checks that the keys left it alone.
    const auto row = [](const char *name, Mode mode, const QString &start, const QKeySequence &keys,
                        const QString &end, const QString &clipboard = u"clip"_s) {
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
    // The emoji takes two units and the caret moves from 3 to 1. Deleting a single unit would
    // leave half a surrogate pair in the text.
    row("Backspace deletes an astral character whole", edit, u"a😀|b"_s, QKeySequence(Qt::Key_Backspace),
        u"a|b"_s);
    row("Delete deletes the character after", edit, u"ab|c"_s, QKeySequence(Qt::Key_Delete), u"ab|"_s);
    row("Delete at the end does nothing", edit, u"abc|"_s, QKeySequence(Qt::Key_Delete), u"abc|"_s);
    row("Delete joins two lines", edit, u"ab|\ncd"_s, QKeySequence(Qt::Key_Delete), u"ab|cd"_s);
    row("Delete deletes the selection", edit, u"a|bc^d"_s, QKeySequence(Qt::Key_Delete), u"a|d"_s);
    row("Delete deletes an astral character whole", edit, u"a|😀b"_s, QKeySequence(Qt::Key_Delete), u"a|b"_s);
    // "e" followed by U+0301 is shown as one character, so Delete has to take both units.
    row("Delete deletes a combining sequence whole", edit, u"a|e\u0301b"_s, QKeySequence(Qt::Key_Delete),
        u"a|b"_s);

    row("Left moves one character", edit, u"ab|c"_s, QKeySequence(Qt::Key_Left), u"a|bc"_s);
    row("Right moves one character", edit, u"ab|c"_s, QKeySequence(Qt::Key_Right), u"abc|"_s);
    row("Left over an astral character", edit, u"a😀|b"_s, QKeySequence(Qt::Key_Left), u"a|😀b"_s);
    row("Right over an astral character", edit, u"a|😀b"_s, QKeySequence(Qt::Key_Right), u"a😀|b"_s);
    row("Left over a combining sequence", edit, u"ae\u0301|b"_s, QKeySequence(Qt::Key_Left), u"a|e\u0301b"_s);
    row("Right over a combining sequence", edit, u"a|e\u0301b"_s, QKeySequence(Qt::Key_Right), u"ae\u0301|b"_s);
    // A flag is two code points of two units each, so one press moves the caret from 1 to 5.
    row("Right over a flag of two regional indicators", edit, u"a|🇫🇷b"_s, QKeySequence(Qt::Key_Right),
        u"a🇫🇷|b"_s);
    row("Left from a line's start to the end of the one before", edit, u"ab\n|cd"_s, QKeySequence(Qt::Key_Left),
        u"ab|\ncd"_s);
    row("Right from a line's end to the start of the next", edit, u"ab|\ncd"_s, QKeySequence(Qt::Key_Right),
        u"ab\n|cd"_s);
    row("Up keeps the column", edit, u"abc\nde|f"_s, QKeySequence(Qt::Key_Up), u"ab|c\ndef"_s);
    row("Down keeps the column", edit, u"a|bc\ndef"_s, QKeySequence(Qt::Key_Down), u"abc\nd|ef"_s);
    row("Home goes to the line's start", edit, u"ab\ncd|e\nf"_s, QKeySequence(Qt::Key_Home), u"ab\n|cde\nf"_s);
    row("End goes to the line's end", edit, u"ab\nc|de\nf"_s, QKeySequence(Qt::Key_End), u"ab\ncde|\nf"_s);
    row("Ctrl+Home goes to the text's start", edit, u"ab\ncd|e"_s, ctrl(Qt::Key_Home), u"|ab\ncde"_s);
    row("Ctrl+End goes to the text's end", edit, u"a|b\ncde"_s, ctrl(Qt::Key_End), u"ab\ncde|"_s);
    row("Ctrl+Left goes to the word's start", edit, u"one tw|o three"_s, ctrl(Qt::Key_Left), u"one |two three"_s);
    row("Ctrl+Left goes to the word before", edit, u"one |two"_s, ctrl(Qt::Key_Left), u"|one two"_s);
    row("Ctrl+Right goes to the next word", edit, u"o|ne two"_s, ctrl(Qt::Key_Right), u"one |two"_s);

    // With Shift the anchor stays and only the caret moves. Here the caret ends up in front of the
    // anchor, so the marks appear in the order "|", "^".
    row("Shift+Left selects a character", edit, u"ab|c"_s, shift(Qt::Key_Left), u"a|b^c"_s);
    row("Shift+Right twice selects two characters", edit, u"a|bcd"_s,
        QKeySequence(Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right), u"a^bc|d"_s);
    row("Shift+Right selects an astral character whole", edit, u"a|😀b"_s, shift(Qt::Key_Right), u"a^😀|b"_s);
    row("Shift+Home selects to the line's start", edit, u"ab\ncd|e"_s, shift(Qt::Key_Home), u"ab\n|cd^e"_s);
    row("Shift+End selects to the line's end", edit, u"a|bc\nd"_s, shift(Qt::Key_End), u"a^bc|\nd"_s);
    row("Shift+Down selects into the next line", edit, u"a|bc\ndef"_s, shift(Qt::Key_Down), u"a^bc\nd|ef"_s);
    row("Ctrl+Shift+End selects to the text's end", edit, u"a|b\ncd"_s,
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_End), u"a^b\ncd|"_s);
    row("Ctrl+Shift+Left selects a word", edit, u"one two|"_s,
        QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Left), u"one |two^"_s);
    // The space before the deleted word stays, whereas Ctrl+Delete below takes the word together
    // with the space after it.
    row("Ctrl+Backspace deletes the word before", edit, u"one two|"_s, ctrl(Qt::Key_Backspace), u"one |"_s);
    row("Ctrl+Backspace inside a word deletes its start", edit, u"one tw|o"_s, ctrl(Qt::Key_Backspace),
        u"one |o"_s);
    row("Ctrl+Delete deletes the word after", edit, u"one |two three"_s, ctrl(Qt::Key_Delete), u"one |three"_s);

    // The clipboard must hold "\n" for the break. QTextCursor::selectedText() has U+2029 in that
    // place, so a copy made straight from it would fail.
    row("Ctrl+C copies the selection", edit, u"a^b\n😀|c"_s, ctrl(Qt::Key_C), u"a^b\n😀|c"_s, u"b\n😀"_s);
    row("Ctrl+Insert copies the selection", edit, u"a^bc|d"_s, ctrl(Qt::Key_Insert), u"a^bc|d"_s, u"bc"_s);
    row("Ctrl+C copies a no-break space as it is", edit, u"a^b\u00A0c|d"_s, ctrl(Qt::Key_C), u"a^b\u00A0c|d"_s,
        u"b\u00A0c"_s);
    row("Ctrl+C with nothing selected keeps the clipboard", edit, u"ab|c"_s, ctrl(Qt::Key_C), u"ab|c"_s);
    row("Ctrl+X cuts the selection", edit, u"a^b\nc|d"_s, ctrl(Qt::Key_X), u"a|d"_s, u"b\nc"_s);
    row("Shift+Delete cuts the selection", edit, u"a^bc|d"_s, shift(Qt::Key_Delete), u"a|d"_s, u"bc"_s);
    row("Ctrl+V pastes over the selection", edit, u"a^bc|d"_s, ctrl(Qt::Key_V), u"aclip|d"_s);
    row("Shift+Insert pastes at the caret", edit, u"ab|c"_s, shift(Qt::Key_Insert), u"abclip|c"_s);

    // Rows in view mode compare the marked text as well, so a refused key must also leave the
    // caret and the selection where they were.
    row("view mode: typing changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_X), u"ab|c"_s);
    row("view mode: Return changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Return), u"ab|c"_s);
    row("view mode: Backspace changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Backspace), u"ab|c"_s);
    row("view mode: Delete changes nothing", view, u"ab|c"_s, QKeySequence(Qt::Key_Delete), u"ab|c"_s);
    row("view mode: Ctrl+Backspace changes nothing", view, u"ab|c"_s, ctrl(Qt::Key_Backspace), u"ab|c"_s);
    row("view mode: Ctrl+V pastes nothing", view, u"ab|c"_s, ctrl(Qt::Key_V), u"ab|c"_s);
    row("view mode: Shift+Insert pastes nothing", view, u"ab|c"_s, shift(Qt::Key_Insert), u"ab|c"_s);
    row("view mode: Ctrl+X cuts nothing", view, u"a^bc|d"_s, ctrl(Qt::Key_X), u"a^bc|d"_s);
    row("view mode: Shift+Delete cuts nothing", view, u"a^bc|d"_s, shift(Qt::Key_Delete), u"a^bc|d"_s);
    row("view mode: Ctrl+C copies the selection", view, u"a^b\nc|d"_s, ctrl(Qt::Key_C), u"a^b\nc|d"_s,
        u"b\nc"_s);
    row("view mode: Ctrl+Insert copies the selection", view, u"a^bc|d"_s, ctrl(Qt::Key_Insert), u"a^bc|d"_s,
        u"bc"_s);
    // Read-only text still has a caret that the keyboard can move and select with; without it,
    // Ctrl+C could not be used from the keyboard alone.
    row("view mode: Right moves the caret", view, u"a|bc"_s, QKeySequence(Qt::Key_Right), u"ab|c"_s);
    row("view mode: Left moves the caret", view, u"ab|c"_s, QKeySequence(Qt::Key_Left), u"a|bc"_s);
    row("view mode: Down moves the caret", view, u"a|bc\ndef"_s, QKeySequence(Qt::Key_Down), u"abc\nd|ef"_s);
    row("view mode: End moves the caret", view, u"a|bc\nd"_s, QKeySequence(Qt::Key_End), u"abc|\nd"_s);
    row("view mode: Ctrl+End moves the caret", view, u"a|bc\nd"_s, ctrl(Qt::Key_End), u"abc\nd|"_s);
    row("view mode: Shift+Right selects", view, u"a|bc"_s, shift(Qt::Key_Right), u"a^b|c"_s);
    row("view mode: Shift+Down selects", view, u"a|bc\ndef"_s, shift(Qt::Key_Down), u"a^bc\nd|ef"_s);
    // Three presses in a row: two extend the selection to "bc", the third copies it.
    row("view mode: Shift+Right then Ctrl+C copies", view, u"a|bc"_s,
        QKeySequence(Qt::ShiftModifier | Qt::Key_Right, Qt::ShiftModifier | Qt::Key_Right,
                     Qt::ControlModifier | Qt::Key_C),
        u"a^bc|"_s, u"bc"_s);
}

void tst_TextArea::keysActAsAUserExpects()
{
    QFETCH(Mode, mode);
    QFETCH(QString, start);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, end);
    QFETCH(QString, clipboard);
    EditorFixture f;
    QVERIFY(prepare(f, mode));
    setmarked(f, start);
    // Set just before the keys, because an earlier row may have left something else on the
    // clipboard.
    QApplication::clipboard()->setText(u"clip"_s);

    QTest::keySequence(f.txtarea(), keys);

    // Text and clipboard are put in one list so that a single QCOMPARE covers both:
    // expectknownfault() excuses only the next check, and a known fault may show in either.
    const QStringList textandclipboard{marked(f), QApplication::clipboard()->text()};
    expectknownfault();
    QCOMPARE(textandclipboard, (QStringList{end, clipboard}));
    // The keys must not switch the mode or, as the next line checks, open a dialog. Both are
    // checked even when the comparison above fails as expected.
    QCOMPARE(f.editable(), mode == Mode::Edit);
    QCOMPARE(f.prompts.shown, QStringList());
}

void tst_TextArea::commandKeysWinOverTheTextArea_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QStringList>("shown");  // the dialogs; each is answered by cancelling
    QTest::newRow("Ctrl+Z undoes nothing") << ctrl(Qt::Key_Z) << QStringList();
    QTest::newRow("Ctrl+Shift+Z redoes nothing") << QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z)
                                                 << QStringList();
    QTest::newRow("Ctrl+Y redoes nothing") << ctrl(Qt::Key_Y) << QStringList();
    // Select All is the usual meaning of Ctrl+A in a text widget. If the widget took the key
    // first, everything would be selected and no dialog would come up.
    QTest::newRow("Ctrl+A asks where to save, selects nothing") << ctrl(Qt::Key_A) << QStringList(u"save"_s);
}

// Typed text would be undone by an edit history; the text area has none, and Ctrl+A is Save As.
void tst_TextArea::commandKeysWinOverTheTextArea()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QStringList, shown);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    setmarked(f, u"ab|c"_s);
    // Gives a possible edit history something to undo. The text becomes "abxy|c" and has to stay
    // so after the keys.
    QTest::keyClicks(f.txtarea(), u"xy"_s);
    // One null answer for each expected dialog, which cancels it. Answers are queued before the
    // keys are sent because the dialog is asked for while the key is being handled.
    f.prompts.answers = QStringList(shown.size(), QString());

    QTest::keySequence(f.txtarea(), keys);

    // The marked form also shows a selection, so a Ctrl+A that selected the text would fail here
    // even with the right dialog.
    QCOMPARE(marked(f), u"abxy|c"_s);
    QCOMPARE(f.prompts.shown, shown);
    QVERIFY2(f.prompts.answers.isEmpty(), "a scripted answer was not asked for");
}

void tst_TextArea::inputMethodCommitArrivesAtTheCaret_data()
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
    // Text being composed is not part of the document until it is committed, so text() must not
    // contain it. The commit is empty, so no second event is sent.
    row("preedit alone changes no text", edit, u"ab|c"_s, u"にほ"_s, {}, 0, 0, u"ab|c"_s);
    row("commit after a preedit", edit, u"ab|c"_s, u"にほ"_s, u"日本"_s, 0, 0, u"ab日本|c"_s);
    // Offset -1 and length 1 name the unit just before the caret: with the caret at 3, the "c" at
    // 2 is removed and "C" put in its place, leaving the caret at 3 again.
    row("commit replacing the character before the caret", edit, u"abc|"_s, {}, u"C"_s, -1, 1, u"abC|"_s);
    row("view mode: commit changes nothing", view, u"ab|c"_s, {}, u"日本"_s, 0, 0, u"ab|c"_s);
    row("view mode: commit over a selection changes nothing", view, u"a^bc|d"_s, {}, u"日"_s, 0, 0, u"a^bc|d"_s);
    row("view mode: commit after a preedit changes nothing", view, u"ab|c"_s, u"にほ"_s, u"日本"_s, 0, 0,
        u"ab|c"_s);
}

void tst_TextArea::inputMethodCommitArrivesAtTheCaret()
{
    QFETCH(Mode, mode);
    QFETCH(QString, start);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(int, replacefrom);
    QFETCH(int, replacelength);
    QFETCH(QString, end);
    EditorFixture f;
    QVERIFY(prepare(f, mode));
    setmarked(f, start);
    // Required in edit mode only. The view rows send their events straight to the widget whatever
    // it answers, so they test that the widget itself refuses the text.
    if (mode == Mode::Edit)
        QVERIFY(takesinputmethods(f.txtarea()));

    if (!preedit.isEmpty()) {
        QInputMethodEvent composing(preedit, {});
        QApplication::sendEvent(f.txtarea(), &composing);
    }
    if (!commit.isEmpty()) {
        // Built without a preedit string, so besides committing its text this event ends a
        // composition started above.
        QInputMethodEvent committing;
        committing.setCommitString(commit, replacefrom, replacelength);
        QApplication::sendEvent(f.txtarea(), &committing);
    }

    expectknownfault();
    QCOMPARE(marked(f), end);
}

void tst_TextArea::inputMethodQueriesDescribeTheCaret_data()
{
    QTest::addColumn<QString>("start");
    QTest::newRow("inside a line") << u"hel|lo"_s;
    QTest::newRow("on the second line") << u"first\nsec|ond\nthird"_s;
    // The caret position is counted in UTF-16 units: 3 here, not 2.
    QTest::newRow("after an astral character") << u"a😀|b"_s;
    QTest::newRow("with a selection") << u"ab^cd|e"_s;
}

// An input method reads the text around the caret to offer its choices; it may get a piece of it.
void tst_TextArea::inputMethodQueriesDescribeTheCaret()
{
    QFETCH(QString, start);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    setmarked(f, start);
    const QString surrounding = f.txtarea()->inputMethodQuery(Qt::ImSurroundingText).toString();
    // Counted from the start of the surrounding text, not of the document. For the second-line row
    // a widget may answer "second" with position 3, or the whole text with position 9.
    const int position = f.txtarea()->inputMethodQuery(Qt::ImCursorPosition).toInt();
    // Needed before the next two checks, since an empty string would satisfy both.
    QVERIFY2(!surrounding.isEmpty(), "no text around the caret");
    // The piece is split at the reported position and each half must meet the caret. With "second"
    // and 3, "first\nsec" ends with "sec" and "ond\nthird" starts with "ond".
    QVERIFY(f.text().left(f.cursor()).endsWith(surrounding.left(position)));
    QVERIFY(f.text().mid(f.cursor()).startsWith(surrounding.mid(position)));
    QCOMPARE(f.txtarea()->inputMethodQuery(Qt::ImCurrentSelection).toString(), f.selectedtext());
}

void tst_TextArea::pastedLineEndsBecomeOneLineBreakEach_data()
{
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("end");
    QTest::newRow("CR LF") << u"1\r\n2\r\n"_s << u"x1\n2\n|y"_s;
    QTest::newRow("lone CR") << u"1\r2\r"_s << u"x1\n2\n|y"_s;
    QTest::newRow("LF") << u"1\n2"_s << u"x1\n2|y"_s;
    // The first CR stands alone and the second pairs with the LF, so there are two breaks. In the
    // next row LF comes before CR, which is no pair, so that also makes two.
    QTest::newRow("CR CR LF is two") << u"1\r\r\n2"_s << u"x1\n\n2|y"_s;
    QTest::newRow("LF CR is two") << u"1\n\r2"_s << u"x1\n\n2|y"_s;
    QTest::newRow("mixed") << u"1\r\n2\r3\n4"_s << u"x1\n2\n3\n4|y"_s;
}

void tst_TextArea::pastedLineEndsBecomeOneLineBreakEach()
{
    QFETCH(QString, clipboard);
    QFETCH(QString, end);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    // The letters on both sides show that the paste went in at the caret, took nothing from its
    // neighbours and left the caret behind the pasted text.
    setmarked(f, u"x|y"_s);
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(f.txtarea(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(marked(f), end);
}

void tst_TextArea::pastedLoneSurrogateNeverReachesAFile_data()
{
    QTest::addColumn<QString>("clipboard");
    // In this order the two halves form U+1F600. Alone or swapped they are no character, and UTF-8
    // has no valid form for them.
    const QChar high(0xD83D);
    const QChar low(0xDE00);
    QTest::newRow("lone high surrogate") << u"a"_s + high + u"b"_s;
    QTest::newRow("lone low surrogate") << u"a"_s + low + u"b"_s;
    QTest::newRow("high surrogate at the end") << u"ab"_s + high;
    QTest::newRow("pair in the wrong order") << QString(low) + high;
}

// Mended or refused, but never written as bytes that are not UTF-8.
void tst_TextArea::pastedLoneSurrogateNeverReachesAFile()
{
    QFETCH(QString, clipboard);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"pasted.txt"_s);
    EditorFixture f;
    QVERIFY(prepare(f, Mode::Edit));
    setmarked(f, u"x|y"_s);
    QApplication::clipboard()->setText(clipboard);
    QTest::keyClick(f.txtarea(), Qt::Key_V, Qt::ControlModifier);
    // The file name has to be queued before Ctrl+A opens the save dialog.
    f.prompts.answers << path;
    QTest::keyClick(f.txtarea(), Qt::Key_A, Qt::ControlModifier);
    // value(0) gives an empty string when no dialog was shown, so the row fails with a clear
    // comparison and does not read past the list's end.
    QCOMPARE(f.prompts.shown.value(0), u"save"_s);
    // Two results are accepted: a file with valid UTF-8 and no further message, or no file and an
    // error message after the save dialog. A file together with an error, or neither of them,
    // fails.
    if (QFile::exists(path)) {
        QVERIFY2(validutf8(readbytes(path)), readbytes(path).toHex(' ').constData());
        QCOMPARE(f.prompts.shown, QStringList(u"save"_s));
    } else {
        // QCOMPARE leaves the function when it fails, so at(1) below is reached only when there
        // are two entries.
        QCOMPARE(f.prompts.shown.size(), 2);
        QVERIFY2(f.prompts.shown.at(1).startsWith(u"error: "_s), qPrintable(f.prompts.shown.at(1)));
    }
}

// Creates the QApplication that the widgets and the clipboard need before any test runs. The
// include below adds moc's code, needed because the Q_OBJECT class is defined in a source file and
// not in a header.
QTEST_MAIN(tst_TextArea)
#include "tst_textarea.moc"
