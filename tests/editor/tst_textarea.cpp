// The text area in the editor's window, where the window's commands and the text area share the
// keyboard: every key of the text area stays the text area's, the window's command keys win over
// it, and what a save makes of pasted text. The text area's own behaviour is tested in the view's
// tests; everything here goes through the fixture's handle, Qt's events and the clipboard.
#include "editorfixture.h"
#include "keytable.h"
#include "markedtext.h"
#include "scratchfiles.h"
#include "shownview.h"

#include <QApplication>
#include <QClipboard>
#include <QStringDecoder>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

QString marked(const TextAreaHandle &area)
{
    return mark(area.text(), area.anchor(), area.cursor());
}

void setmarked(TextAreaHandle &area, const QString &marked)
{
    const Marked start = parse(marked);
    area.settext(start.text);
    area.select(start.anchor, start.caret);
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

bool validutf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error; otherwise the decoder
    // would hold it back and wait for more input. A surrogate written out as three bytes, such as
    // ED A0 BD for U+D83D, is an error as well.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);  // the decoder works when its result is taken
    return !decoder.hasError();
}

const QString keysstart = u"a^bc|d\nef"_s;

// A key pressed in a text area of the window, or in a text view on its own: the text, caret and
// anchor it leaves, and the clipboard, which holds "clip" before.
QStringList afterkey(QWidget *area, QKeyCombination combination, const QString &text)
{
    QApplication::clipboard()->setText(u"clip"_s);
    QTest::sendKeyEvent(QTest::Click, area, combination.key(), text, combination.keyboardModifiers());
    return {QApplication::clipboard()->text()};
}

// The same key in a text view of the text area's size and font, in the same mode, shown alone.
QStringList inaview(const TextAreaHandle &area, Mode mode, QKeyCombination combination, const QString &text)
{
    const Marked start = parse(keysstart);
    ShownView shown(start.text.toUtf8(), start.anchor, start.caret, area.txtarea()->size());
    TextView &view = shown.view;
    view.setFont(area.txtarea()->font());
    view.setreadonly(mode == Mode::View);
    const QStringList clipboard = afterkey(&view, combination, text);
    const QString ascii = QString::fromUtf8(view.buffer().utf8());
    return QStringList{mark(ascii, int(view.anchor()), int(view.caret()))} + clipboard;
}

// The modifier is combined with the key by "|", which makes one key press. Separate arguments to
// QKeySequence are presses made one after another.
QKeySequence ctrl(Qt::Key key)
{
    return QKeySequence(Qt::ControlModifier | key);
}

}  // namespace

// Lets Mode be the type of a data column, for addColumn and QFETCH. The macro specialises a Qt
// template at global scope, so it cannot move into the unnamed namespace above.
Q_DECLARE_METATYPE(Mode)

class tst_TextArea : public QObject
{
    Q_OBJECT

private slots:
    void textAreaKeysStayTheTextAreas_data();
    void textAreaKeysStayTheTextAreas();
    void commandKeysWinOverTheTextArea_data();
    void commandKeysWinOverTheTextArea();
    void pastedLoneSurrogateNeverReachesAFile_data();
    void pastedLoneSurrogateNeverReachesAFile();
};

void tst_TextArea::textAreaKeysStayTheTextAreas_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QKeyCombination>("combination");
    QTest::addColumn<QString>("text");
    for (const auto &[mode, prefix] : {std::pair(Mode::Edit, ""), std::pair(Mode::View, "view mode: ")}) {
        QTest::addRow("%styping a letter", prefix) << mode << QKeyCombination(Qt::Key_X) << u"x"_s;
        for (const QKeyCombination combination : tablekeys())
            QTest::addRow("%s%s", prefix, qPrintable(keyname(combination))) << mode << combination << QString();
    }
}

// The text area's keys, from the key table and typed, do in the window what they do in a text view
// alone: no command of the window takes them, and they open no dialog and change no mode.
void tst_TextArea::textAreaKeysStayTheTextAreas()
{
    QFETCH(Mode, mode);
    QFETCH(QKeyCombination, combination);
    QFETCH(QString, text);
    EditorFixture f;
    QVERIFY(prepare(f, mode));
    setmarked(f, keysstart);

    const QStringList clipboard = afterkey(f.txtarea(), combination, text);

    QCOMPARE(QStringList{marked(f)} + clipboard, inaview(f, mode, combination, text));
    QCOMPARE(f.editable(), mode == Mode::Edit);
    QCOMPARE(f.prompts.shown, QStringList());
}

void tst_TextArea::commandKeysWinOverTheTextArea_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QStringList>("shown");  // the dialogs; each is answered by cancelling
    QTest::newRow("Ctrl+Z undoes nothing") << ctrl(Qt::Key_Z) << QStringList();
    QTest::newRow("Ctrl+Shift+Z redoes nothing")
        << QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Z) << QStringList();
    QTest::newRow("Ctrl+Y redoes nothing") << ctrl(Qt::Key_Y) << QStringList();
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
