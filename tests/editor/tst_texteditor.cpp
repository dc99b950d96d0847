// The main window as built at start-up: titles, menus, fonts, colours, layout, keys and focus.
#include "config.h"
#include "editorcommands.h"
#include "editorfixture.h"
#include "placement.h"
#include "scratchfiles.h"

#include <QAccessible>
#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Builds the editor's main window afresh for each test through an EditorFixture and compares what
// a user or a screen reader would meet with expected values. Tests that read only properties leave
// the window unshown. Those about keys, focus or layout show it first and wait until it is active
// or exposed, since focus and geometry mean nothing before that. Dialogs do not wait for a user: a
// test queues replies in the fixture's prompts.answers before the command that asks, and
// prompts.shown records what was asked.
class tst_TextEditor : public QObject
{
    Q_OBJECT

private slots:
    void startsUntitled();
    void settitleNamesTheCurrentFile();
    void windowIsPlacedAndSized();
    // Qt Test calls a slot ending in _data first, then the slot of the same name without the
    // suffix once for each row, so the two names must stay in step.
    void menusListTheirEntries_data();
    void menusListTheirEntries();
    void menuEntriesAreAnnouncedByNameAndKey();
    void menusBindNoKeys_data();
    void menusBindNoKeys();
    void keysOpenTheMenus_data();
    void keysOpenTheMenus();
    void fontsAndColoursFollowTheConfiguration();
    void statusLineAndMenusUseTheStandardLook();
    void textAreaHasAVerticalScrollBarAlwaysShown();
    void statusLineKeepsItsHeightWhenTheWindowShrinks();
    void nothingHasTheFocusAtStart();
    void tabGivesTheTextAreaTheFocus_data();
    void tabGivesTheTextAreaTheFocus();
    void commandFromAMenuLeavesTheKeyboardInTheTextArea_data();
    void commandFromAMenuLeavesTheKeyboardInTheTextArea();
    void screenReadersHearTheNames();
    void iconIsSetForTheWindowAndLaterDialogs();
};

void tst_TextEditor::startsUntitled()
{
    EditorFixture f;
    QCOMPARE(f.status(), u"Welcome to The Quorrel Editor | Untitled"_s);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - Untitled"_s);
    QVERIFY(f.editable());
    QCOMPARE(f.text(), QString());
}

// The message belongs to the status line alone, before the bar; the window title carries only the
// file. Both are checked without a file and then with one.
void tst_TextEditor::settitleNamesTheCurrentFile()
{
    EditorFixture f;
    f.editor.settitle(u"Saved Successfully"_s);
    QCOMPARE(f.status(), u"Saved Successfully | Untitled"_s);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - Untitled"_s);

    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"a.txt"_s), "a\n");
    // The reply must be queued before openfile() runs, because the command asks for the path while
    // it runs.
    f.prompts.answers << path;
    f.editor.openfile();
    // Setting the message again replaces whatever opening the file left there, so the comparison
    // depends only on the path.
    f.editor.settitle(u"Saved Successfully"_s);
    QCOMPARE(f.status(), u"Saved Successfully | "_s + path);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + path);
}

void tst_TextEditor::windowIsPlacedAndSized()
{
    EditorFixture f;
    QCOMPARE(f.root.size(), QSize(800, 780));
    // The expected corner is worked out from the size of the whole screen the window is on, so the
    // test holds on screens of different sizes.
    QCOMPARE(f.root.pos(), Placement::topleft(f.root.screen()->size()));
}

// Entries as the menu shows them: the name with its access key marked by "&", a tab, the key.
void tst_TextEditor::menusListTheirEntries_data()
{
    // The menu's position in the menu bar, counted from 0.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("File") << 0 << u"&File"_s << QStringList{u"&New\tCtrl+N"_s,
                                                            u"&Open\tCtrl+O"_s,
                                                            u"&Save\tCtrl+S"_s,
                                                            u"Save &As\tCtrl+A"_s,
                                                            u"-"_s,
                                                            u"E&xit\tCtrl+Q"_s};
    QTest::newRow("Edit") << 1 << u"&Edit"_s
                          << QStringList{u"Cu&t\tCtrl+X"_s, u"&Copy\tCtrl+C"_s, u"&Paste\tCtrl+V"_s, u"-"_s,
                                         u"&Undo\tCtrl+U"_s};
    QTest::newRow("Help") << 2 << u"&Help"_s
                          << QStringList{u"&About"_s, u"&README"_s, u"&License"_s, u"-"_s, u"&Manual"_s};
}

void tst_TextEditor::menusListTheirEntries()
{
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    EditorFixture f;
    const QList<QAction *> menus = f.root.menuBar()->actions();
    // A failed QCOMPARE returns from the test, so this also guards the at(index) below against an
    // index past the end.
    QCOMPARE(menus.size(), 3);
    QMenu *menu = menus.at(index)->menu();
    QCOMPARE(menu->title(), title);
    QVERIFY(!menu->isTearOffEnabled());
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        // Rebuilds the row's notation from the action: text "&New" with the shortcut Ctrl+N
        // becomes "&New\tCtrl+N", while "&About", which has no shortcut, stays bare. Separators
        // are tested first and become "-".
        const QString key = action->shortcut().toString(QKeySequence::NativeText);
        shown << (action->isSeparator() ? u"-"_s : key.isEmpty() ? action->text() : action->text() + u'\t' + key);
    }
    QCOMPARE(shown, entries);
}

// A screen reader hears "New" and its key "Ctrl+N", not a name with a tab in it.
void tst_TextEditor::menuEntriesAreAnnouncedByNameAndKey()
{
    EditorFixture f;
    QMenu *file = f.root.menuBar()->actions().at(0)->menu();
    // Qt owns the interface and keeps it in its cache, so it is not deleted here.
    QAccessibleInterface *menu = QAccessible::queryAccessibleInterface(file);
    QVERIFY(menu);
    QStringList heard;
    for (int index = 0; index < menu->childCount(); ++index) {
        const QAccessibleInterface *entry = menu->child(index);
        // Separators are children of the accessible menu too, and have no name or key to announce.
        if (entry->role() != QAccessible::Separator)
            heard << entry->text(QAccessible::Name) + u", "_s + entry->text(QAccessible::Accelerator);
    }
    // The parentheses around the list are needed: the preprocessor does not treat braces as
    // grouping, and would split the list's commas into further macro arguments.
    QCOMPARE(
        heard,
        (QStringList{u"New, Ctrl+N"_s, u"Open, Ctrl+O"_s, u"Save, Ctrl+S"_s, u"Save As, Ctrl+A"_s, u"Exit, Ctrl+Q"_s}));
}

void tst_TextEditor::menusBindNoKeys_data()
{
    QTest::addColumn<bool>("menubarfocused");
    QTest::newRow("nothing has the focus") << false;
    QTest::newRow("the menu bar has the focus") << true;
}

// The keys that menu entries show act in the text area only; elsewhere they run nothing.
void tst_TextEditor::menusBindNoKeys()
{
    QFETCH(bool, menubarfocused);
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    QList<QAction *> entries;
    for (const QAction *menu : f.root.menuBar()->actions())
        entries << menu->menu()->actions();
    // The menu bar emits triggered for actions in its menus as well, so one spy covers all the
    // entries.
    QSignalSpy anytriggered(f.root.menuBar(), &QMenuBar::triggered);
    if (menubarfocused)
        f.root.menuBar()->setFocus();
    // Key events are sent straight to a widget, so the receiver has to be the one that would get
    // them from the keyboard: the focused menu bar, or the window when nothing has the focus.
    QWidget *receiver = menubarfocused ? static_cast<QWidget *>(f.root.menuBar()) : &f.root;
    for (const QAction *entry : entries) {
        if (!entry->shortcut().isEmpty())
            QTest::keySequence(receiver, entry->shortcut());
    }
    QCOMPARE(anytriggered.count(), 0);
    // The spy sees only actions. An unchanged status line and an empty list of dialogs also catch
    // a command that was run by another way.
    QCOMPARE(f.status(), u"Welcome to The Quorrel Editor | Untitled"_s);
    QCOMPARE(f.prompts.shown, QStringList());
}

void tst_TextEditor::keysOpenTheMenus_data()
{
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<bool>("textareafocused");
    QTest::addColumn<int>("menu");
    // The plain key is wrapped because a row's value must have exactly the column's type; Qt::ALT
    // | Qt::Key_F already gives a QKeyCombination.
    QTest::newRow("F10, nothing focused") << QKeyCombination(Qt::Key_F10) << false << 0;
    QTest::newRow("F10 in the text area") << QKeyCombination(Qt::Key_F10) << true << 0;
    QTest::newRow("Alt+F") << (Qt::ALT | Qt::Key_F) << false << 0;
    QTest::newRow("Alt+E in the text area") << (Qt::ALT | Qt::Key_E) << true << 1;
    QTest::newRow("Alt+H") << (Qt::ALT | Qt::Key_H) << false << 2;
}

void tst_TextEditor::keysOpenTheMenus()
{
    QFETCH(QKeyCombination, key);
    QFETCH(bool, textareafocused);
    QFETCH(int, menu);
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    if (textareafocused)
        f.txtarea()->setFocus();
    QWidget *receiver = textareafocused ? static_cast<QWidget *>(f.txtarea()) : &f.root;
    QTest::keyClick(receiver, key.key(), key.keyboardModifiers());
    QMenu *expected = f.root.menuBar()->actions().at(menu)->menu();
    // The popup may open only after further events are handled, so the comparison is repeated
    // until it holds or times out.
    QTRY_COMPARE(QApplication::activePopupWidget(), expected);
    // An open popup holds the keyboard and mouse, so it is closed before the fixture goes away and
    // the next row starts.
    expected->hide();
}

void tst_TextEditor::fontsAndColoursFollowTheConfiguration()
{
    EditorFixture f;
    // Expected values are read from the configuration rather than written here, so editing the
    // configuration does not break the test.
    const Config config = Config::read();
    QVERIFY2(config.ok(), qPrintable(config.error));
    QCOMPARE(f.txtarea()->font().family(), config.font);
    QCOMPARE(f.txtarea()->font().pointSize(), config.fontsize);
    QCOMPARE(f.txtarea()->palette().color(QPalette::Base), config.background);
    QCOMPARE(f.txtarea()->palette().color(QPalette::Text), config.foreground);
    QCOMPARE(f.root.palette().color(QPalette::Window), config.background);
    QCOMPARE(qobject_cast<QFrame *>(f.txtarea())->frameShape(), QFrame::NoFrame);
}

void tst_TextEditor::statusLineAndMenusUseTheStandardLook()
{
    EditorFixture f;
    // The File menu stands for the three menus.
    const QList<QWidget *> widgets{f.titlebar(), f.root.menuBar(), f.root.menuBar()->actions().at(0)->menu()};
    for (const QWidget *widget : widgets) {
        QCOMPARE(widget->font().family(), u"sans-serif"_s);
        QCOMPARE(widget->font().pointSize(), 10);
    }
    QCOMPARE(f.titlebar()->frameShape(), QFrame::Box);
    QCOMPARE(f.titlebar()->frameShadow(), QFrame::Sunken);
    // For a sunken box Qt counts the line width twice and adds the middle line: a line of 1 and no
    // middle line give 2.
    QCOMPARE(f.titlebar()->frameWidth(), 2);
    // As plain text, a file name that contains something like <b> is shown as it is, not read as
    // markup.
    QCOMPARE(f.titlebar()->textFormat(), Qt::PlainText);
    QVERIFY(f.titlebar()->alignment() & Qt::AlignLeft);
    QVERIFY(f.root.menuBar()->styleSheet().contains(u"#aaaaaa"_s));
    // A dark editor colour on the window must not turn the status text unreadable.
    QCOMPARE(f.titlebar()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

// Wrapping, and so no horizontal scroll bar, is guarded by tst_textview's longLinesWrapAtTheWidth.
void tst_TextEditor::textAreaHasAVerticalScrollBarAlwaysShown()
{
    EditorFixture f;
    const auto *area = qobject_cast<QAbstractScrollArea *>(f.txtarea());
    QVERIFY(area);
    QCOMPARE(area->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(area->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    f.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.root));
    const QScrollBar *bar = area->verticalScrollBar();
    QVERIFY(bar->isVisible());
    // The bar's left edge is mapped into the area's coordinates, which the viewport's geometry
    // already uses. right() is the last column inside the viewport: with one 785 wide at x 0 it is
    // 784, so a bar starting at 785 passes and one covering text fails.
    QVERIFY(bar->mapTo(area, QPoint(0, 0)).x() > f.viewport()->geometry().right());
}

void tst_TextEditor::statusLineKeepsItsHeightWhenTheWindowShrinks()
{
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.root));
    // Both heights are taken once the window is exposed, when the layout has settled them.
    const int statusheight = f.titlebar()->height();
    const int textheight = f.txtarea()->height();
    f.root.resize(400, 300);
    // The window system may apply the new size later, so the heights below are compared only after
    // it has arrived.
    QTRY_COMPARE(f.root.height(), 300);
    QCOMPARE(f.titlebar()->height(), statusheight);
    QVERIFY(f.txtarea()->height() < textheight);
    // bottom() is the last row inside the rectangle, hence the 1: in a central widget 280 high, a
    // status line that touches the lower edge ends at row 279.
    QCOMPARE(f.titlebar()->geometry().bottom(), f.root.centralWidget()->height() - 1);
}

void tst_TextEditor::nothingHasTheFocusAtStart()
{
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    // Qt also reports no focus widget while the application is inactive, so this result counts
    // only after the wait for activation.
    QCOMPARE(QApplication::focusWidget(), nullptr);
}

void tst_TextEditor::tabGivesTheTextAreaTheFocus_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Tab") << Qt::Key_Tab;
    // Qt delivers Shift+Tab as a key of its own, Key_Backtab.
    QTest::newRow("Shift+Tab") << Qt::Key_Backtab;
}

// As a click does; inside the text area, Tab still types a tab.
void tst_TextEditor::tabGivesTheTextAreaTheFocus()
{
    QFETCH(Qt::Key, key);
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    QTest::keyClick(&f.root, key);
    QCOMPARE(QApplication::focusWidget(), f.txtarea());
    // This is a plain Tab in both rows. The single tab expected in the text shows that the first
    // key only moved the focus and typed nothing.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), u"x"_s);
    QCOMPARE(f.text(), u"\tx"_s);
    QCOMPARE(QApplication::focusWidget(), f.txtarea());
}

void tst_TextEditor::commandFromAMenuLeavesTheKeyboardInTheTextArea_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("answer");  // the Open dialog's: a file, or "" to cancel
    // Whether the text area must have the keyboard afterwards: true for commands that fill it,
    // false where its text is left alone.
    QTest::addColumn<bool>("textareafocused");
    QTest::newRow("New") << u"New"_s << QString() << true;
    QTest::newRow("Open") << u"Open"_s << u"a.txt"_s << true;
    QTest::newRow("Undo") << u"Undo"_s << QString() << true;
    QTest::newRow("README") << u"README"_s << QString() << true;
    QTest::newRow("Manual") << u"Manual"_s << QString() << true;
    QTest::newRow("Open cancelled: nothing filled") << u"Open"_s << u""_s << false;
    QTest::newRow("About: nothing filled") << u"About"_s << QString() << false;
}

void tst_TextEditor::commandFromAMenuLeavesTheKeyboardInTheTextArea()
{
    QFETCH(QString, command);
    QFETCH(QString, answer);
    QFETCH(bool, textareafocused);
    QTemporaryDir dir;
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    // A null answer means that no dialog is expected and queues nothing; an empty one is queued as
    // it stands, to cancel; a name becomes the path of a file written for the row.
    if (!answer.isNull())
        f.prompts.answers << (answer.isEmpty() ? answer : put(dir.filePath(answer), "text\n"));
    // The command is run from the table, not by opening a menu, so the focus found afterwards is
    // the command's own doing.
    editorcommands.at(command)(f.editor);
    QCOMPARE(QApplication::focusWidget() == f.txtarea(), textareafocused);
}

void tst_TextEditor::screenReadersHearTheNames()
{
    EditorFixture f;
    QCOMPARE(QAccessible::queryAccessibleInterface(f.txtarea())->text(QAccessible::Name), u"Text"_s);
    // This name belongs to the application, not to the window.
    QCOMPARE(QGuiApplication::applicationDisplayName(), u"Quorrel Editor"_s);
}

void tst_TextEditor::iconIsSetForTheWindowAndLaterDialogs()
{
    EditorFixture f;
    QVERIFY(!f.root.windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
    // Equal cache keys mean that both icons share the same data, so the application's icon, which
    // windows without their own fall back on, is the window's.
    QCOMPARE(QApplication::windowIcon().cacheKey(), f.root.windowIcon().cacheKey());
}

// QTEST_MAIN creates one QApplication for the whole run, so application-wide settings such as the
// icon outlive each test's fixture.
QTEST_MAIN(tst_TextEditor)
#include "tst_texteditor.moc"
