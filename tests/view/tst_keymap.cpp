// The text view's key table: which command each key is, and that the view takes every key of the
// table before the window's shortcuts can, so that no shortcut elsewhere takes a key from the text.
#include "keytable.h"
#include "view/keymap.h"
#include "view/textview.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

// Lets the data tables below hold a TextCommand in a column and QFETCH read it back.
Q_DECLARE_METATYPE(TextCommand)

namespace {

// Sent as Qt's shortcut map sends it: ignored until a widget takes it.
bool takenbeforeshortcuts(QWidget *widget, QKeyCombination combination, const QString &text = {})
{
    QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers(), text);
    // Clears the accepted flag first, so that a true result can come only from something that
    // accepted the event while it was handled.
    override.ignore();
    // sendEvent delivers at once and returns after the handling, so the event can live on the
    // stack and its flag be read on the next line.
    QApplication::sendEvent(widget, &override);
    return override.isAccepted();
}

// Asks the key table directly, with no widget. The text is what the key press would type; it
// matters for keys such as Ctrl+C, which arrive with a control character.
TextCommand commandof(QKeyCombination combination, const QString &text = {})
{
    const QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers(), text);
    return KeyMap::commandfor(&press);
}

}  // namespace

class tst_KeyMap : public QObject
{
    Q_OBJECT

private slots:
    void everyKeyOfTheTableIsTakenBeforeShortcuts_data();
    void everyKeyOfTheTableIsTakenBeforeShortcuts();
    void otherKeysAreLeftToTheWindow_data();
    void otherKeysAreLeftToTheWindow();
    void standardKeysAreTheirCommands_data();
    void standardKeysAreTheirCommands();
    void keysAreTheirCommands_data();
    void keysAreTheirCommands();
};

void tst_KeyMap::everyKeyOfTheTableIsTakenBeforeShortcuts_data()
{
    QTest::addColumn<QKeyCombination>("combination");
    QTest::addColumn<bool>("readonly");
    // Each combination makes two rows, one for a view that can be edited and one for a read-only
    // view. The name is passed through "%s" because addRow takes a format, and a key's name could
    // hold a percent sign.
    for (const QKeyCombination combination : tablekeys()) {
        QTest::addRow("%s", qPrintable(keyname(combination))) << combination << false;
        QTest::addRow("view mode: %s", qPrintable(keyname(combination))) << combination << true;
    }
}

void tst_KeyMap::everyKeyOfTheTableIsTakenBeforeShortcuts()
{
    QFETCH(QKeyCombination, combination);
    QFETCH(bool, readonly);
    TextView view;
    // Both modes expect the same answer: a read-only view still has to take the editing keys, or a
    // shortcut of the window would run in their place.
    view.setreadonly(readonly);
    // Ties the list of keys to the key table itself: a listed combination that the table does not
    // know fails here, before the view is asked.
    QVERIFY(commandof(combination) != TextCommand::None);
    // The view is neither shown nor focused; the event is sent straight to it.
    QVERIFY(takenbeforeshortcuts(&view, combination));
}

// Here the key's text counts as well as the combination. A plain letter has no command in the
// table, yet the view must take it, since it types.
void tst_KeyMap::otherKeysAreLeftToTheWindow_data()
{
    QTest::addColumn<QKeyCombination>("combination");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    const auto row = [](const char *name, QKeyCombination combination, const QString &text, bool taken) {
        QTest::newRow(name) << combination << text << taken;
    };
    row("a letter types", QKeyCombination(Qt::Key_X), QStringLiteral("x"), true);
    row("a capital letter types", QKeyCombination(Qt::ShiftModifier, Qt::Key_X), QStringLiteral("X"), true);
    // The event carries the text "f" although Alt is held, so having a printable text is not
    // enough for a key to be taken.
    row("Alt with a letter opens a menu", QKeyCombination(Qt::AltModifier, Qt::Key_F), QStringLiteral("f"), false);
    // With Ctrl the text is a control character numbered by the letter's place in the alphabet: 1
    // for A, and 14, or 0x0e, for N below. Such a text must not pass for typing.
    row("Ctrl+A saves as", QKeyCombination(Qt::ControlModifier, Qt::Key_A), QStringLiteral("\x01"), false);
    row("Ctrl+N is a new file", QKeyCombination(Qt::ControlModifier, Qt::Key_N), QStringLiteral("\x0e"), false);
    row("F10 opens the menu", QKeyCombination(Qt::Key_F10), QString(), false);
    // Tab alone is a command of the table, so it is the modifier that leaves this key to the
    // window.
    row("Ctrl+Tab is the window's", QKeyCombination(Qt::ControlModifier, Qt::Key_Tab), QString(), false);
    row("Shift alone", QKeyCombination(Qt::ShiftModifier, Qt::Key_Shift), QString(), false);
}

void tst_KeyMap::otherKeysAreLeftToTheWindow()
{
    QFETCH(QKeyCombination, combination);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    TextView view;
    QCOMPARE(takenbeforeshortcuts(&view, combination, text), taken);
}

// The rows name the meaning of a key and not the key itself; the test looks up which keys the
// platform gives that meaning.
void tst_KeyMap::standardKeysAreTheirCommands_data()
{
    QTest::addColumn<QKeySequence::StandardKey>("standard");
    QTest::addColumn<TextCommand>("command");
    using S = QKeySequence;
    using C = TextCommand;
    const auto row
        = [](const char *name, S::StandardKey standard, C command) { QTest::newRow(name) << standard << command; };
    row("next character", S::MoveToNextChar, C::CharRight);
    row("previous character", S::MoveToPreviousChar, C::CharLeft);
    row("select next character", S::SelectNextChar, C::SelectCharRight);
    row("select previous character", S::SelectPreviousChar, C::SelectCharLeft);
    row("next word", S::MoveToNextWord, C::WordRight);
    row("previous word", S::MoveToPreviousWord, C::WordLeft);
    row("select next word", S::SelectNextWord, C::SelectWordRight);
    row("select previous word", S::SelectPreviousWord, C::SelectWordLeft);
    // Qt's "line" is matched to the row on screen and Qt's "block" to the line of the text. In a
    // wrapped line the two differ, so RowStart and LineStart must not be swapped.
    row("start of line is the row's", S::MoveToStartOfLine, C::RowStart);
    row("end of line is the row's", S::MoveToEndOfLine, C::RowEnd);
    row("select to the start of the row", S::SelectStartOfLine, C::SelectRowStart);
    row("select to the end of the row", S::SelectEndOfLine, C::SelectRowEnd);
    row("start of block is the line's", S::MoveToStartOfBlock, C::LineStart);
    row("end of block is the line's", S::MoveToEndOfBlock, C::LineEnd);
    row("select to the start of the line", S::SelectStartOfBlock, C::SelectLineStart);
    row("select to the end of the line", S::SelectEndOfBlock, C::SelectLineEnd);
    row("start of document", S::MoveToStartOfDocument, C::DocumentStart);
    row("end of document", S::MoveToEndOfDocument, C::DocumentEnd);
    row("select to the start of the document", S::SelectStartOfDocument, C::SelectDocumentStart);
    row("select to the end of the document", S::SelectEndOfDocument, C::SelectDocumentEnd);
    // Moving by line also goes by rows on screen, so in a wrapped line Down stays within the same
    // line of the text.
    row("next line is a row down", S::MoveToNextLine, C::RowDown);
    row("previous line is a row up", S::MoveToPreviousLine, C::RowUp);
    row("select a row down", S::SelectNextLine, C::SelectRowDown);
    row("select a row up", S::SelectPreviousLine, C::SelectRowUp);
    row("next page", S::MoveToNextPage, C::PageDown);
    row("previous page", S::MoveToPreviousPage, C::PageUp);
    row("select a page down", S::SelectNextPage, C::SelectPageDown);
    row("select a page up", S::SelectPreviousPage, C::SelectPageUp);
    row("copy", S::Copy, C::Copy);
    row("cut", S::Cut, C::Cut);
    row("paste", S::Paste, C::Paste);
    row("undo is taken", S::Undo, C::Undo);
    row("redo is taken", S::Redo, C::Redo);
    row("delete", S::Delete, C::DeleteCharAfter);
    row("delete to the end of the word", S::DeleteEndOfWord, C::DeleteWordAfter);
    row("delete to the start of the word", S::DeleteStartOfWord, C::DeleteWordBefore);
    row("delete to the end of the line", S::DeleteEndOfLine, C::DeleteToLineEnd);
    // Both separators give the same command: Qt tells a new paragraph from a break within one, the
    // table does not.
    row("paragraph separator is a line break", S::InsertParagraphSeparator, C::NewLine);
    row("line separator is a line break", S::InsertLineSeparator, C::NewLine);
}

// Each key the platform binds to the standard key.
void tst_KeyMap::standardKeysAreTheirCommands()
{
    QFETCH(QKeySequence::StandardKey, standard);
    QFETCH(TextCommand, command);
    const QList<QKeySequence> bindings = QKeySequence::keyBindings(standard);
    // An empty list would let the loop below pass without checking anything, so the row is
    // reported as skipped instead.
    if (bindings.isEmpty())
        QSKIP("the platform binds no key to this");
    for (const QKeySequence &sequence : bindings) {
        // Judged by the first combination of the sequence, and with no text, so the table has to
        // know the key by its code and modifiers alone.
        const TextCommand found = commandof(sequence[0]);
        // One standard key may have several bindings; the message names the one that gave the
        // wrong command.
        QVERIFY2(found == command, qPrintable(keyname(sequence[0])));
    }
}

// These rows spell out the combinations, so what they expect does not change with the platform's
// bindings.
void tst_KeyMap::keysAreTheirCommands_data()
{
    QTest::addColumn<QKeyCombination>("combination");
    QTest::addColumn<QString>("text");
    QTest::addColumn<TextCommand>("command");
    using C = TextCommand;
    // The text comes last here so that it can be left out, while the columns have it second; the
    // line below puts the values back in the columns' order.
    const auto row = [](const char *name, QKeyCombination combination, C command, const QString &text = {}) {
        QTest::newRow(name) << combination << text << command;
    };
    row("Right", QKeyCombination(Qt::Key_Right), C::CharRight);
    row("Ctrl+Right", QKeyCombination(Qt::ControlModifier, Qt::Key_Right), C::WordRight);
    row("Ctrl+Shift+Left", QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Left), C::SelectWordLeft);
    row("Home", QKeyCombination(Qt::Key_Home), C::RowStart);
    row("Ctrl+End", QKeyCombination(Qt::ControlModifier, Qt::Key_End), C::DocumentEnd);
    row("Shift+Down", QKeyCombination(Qt::ShiftModifier, Qt::Key_Down), C::SelectRowDown);
    row("PageDown", QKeyCombination(Qt::Key_PageDown), C::PageDown);
    // The press brings the control character 3 along, as C is the third letter. The command must
    // be found in spite of it.
    row("Ctrl+C", QKeyCombination(Qt::ControlModifier, Qt::Key_C), C::Copy, QStringLiteral("\x03"));
    row("Ctrl+Insert", QKeyCombination(Qt::ControlModifier, Qt::Key_Insert), C::Copy);
    row("Shift+Delete", QKeyCombination(Qt::ShiftModifier, Qt::Key_Delete), C::Cut);
    row("Shift+Insert", QKeyCombination(Qt::ShiftModifier, Qt::Key_Insert), C::Paste);
    row("Ctrl+Z", QKeyCombination(Qt::ControlModifier, Qt::Key_Z), C::Undo, QStringLiteral("\x1a"));
    row("Backspace", QKeyCombination(Qt::Key_Backspace), C::DeleteCharBefore);
    // Shift makes no difference to Backspace, though it turns Delete into Cut above.
    row("Shift+Backspace", QKeyCombination(Qt::ShiftModifier, Qt::Key_Backspace), C::DeleteCharBefore);
    row("Ctrl+Backspace", QKeyCombination(Qt::ControlModifier, Qt::Key_Backspace), C::DeleteWordBefore);
    row("Delete", QKeyCombination(Qt::Key_Delete), C::DeleteCharAfter);
    row("Ctrl+Delete", QKeyCombination(Qt::ControlModifier, Qt::Key_Delete), C::DeleteWordAfter);
    row("Return", QKeyCombination(Qt::Key_Return), C::NewLine);
    // Enter on the keypad arrives with KeypadModifier set, which must not keep it from matching.
    row("keypad Enter", QKeyCombination(Qt::KeypadModifier, Qt::Key_Enter), C::NewLine);
    row("Tab", QKeyCombination(Qt::Key_Tab), C::Tab);
    row("Ctrl+Tab is none", QKeyCombination(Qt::ControlModifier, Qt::Key_Tab), C::None);
    row("Alt+Tab is none", QKeyCombination(Qt::AltModifier, Qt::Key_Tab), C::None);
    row("Ctrl+A is none", QKeyCombination(Qt::ControlModifier, Qt::Key_A), C::None, QStringLiteral("\x01"));
    // No command does not mean the key is ignored: the view takes a plain letter as typing, as the
    // rows of otherKeysAreLeftToTheWindow have it.
    row("a letter is none", QKeyCombination(Qt::Key_X), C::None, QStringLiteral("x"));
    // Pressing a modifier sends a key event of its own, which must not count as a command before
    // the other key follows.
    row("Shift alone is none", QKeyCombination(Qt::ShiftModifier, Qt::Key_Shift), C::None);
    row("Ctrl alone is none", QKeyCombination(Qt::ControlModifier, Qt::Key_Control), C::None);
}

void tst_KeyMap::keysAreTheirCommands()
{
    QFETCH(QKeyCombination, combination);
    QFETCH(QString, text);
    QFETCH(TextCommand, command);
    QVERIFY(commandof(combination, text) == command);
}

// Creates the application object before the tests run; a TextView, being a widget, cannot be made
// without a QApplication.
QTEST_MAIN(tst_KeyMap)
#include "tst_keymap.moc"
