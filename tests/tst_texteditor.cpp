// The main window as built at start-up: titles, menus, fonts, colours, layout, keys and focus.
#include "config.h"
#include "editorfixture.h"
#include "placement.h"
#include "scratchfiles.h"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

// Builds a fresh EditorFixture in each test and compares what its accessors and the real widgets
// report with literal values, the Config just read or Placement's result. Most checks read
// properties of a window that is not shown; tests about geometry, visibility or focus show it
// first and wait for the window system.
class tst_TextEditor : public QObject
{
    Q_OBJECT

private slots:
    void startsUntitled();
    void settitleNamesTheCurrentFile();
    void windowIsPlacedAndSized();
    void menusListTheirEntries_data();
    void menusListTheirEntries();
    void fontsAndColoursFollowTheConfiguration();
    void statusLineAndMenusUseTheStandardLook();
    void textAreaHasAVerticalScrollBarAlwaysShown();
    void statusLineKeepsItsHeightWhenTheWindowShrinks();
    void nothingHasTheFocusAtStart();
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

void tst_TextEditor::settitleNamesTheCurrentFile()
{
    EditorFixture f;
    // The caller passes only the message; the editor adds the part after the bar from the file it
    // has open, which is "Untitled" until openfile() succeeds. The window title leaves the message
    // out.
    f.editor.settitle(u"Saved Successfully"_s);
    QCOMPARE(f.status(), u"Saved Successfully | Untitled"_s);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - Untitled"_s);

    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"a.txt"_s), "a\n");
    // The answer has to be queued before openfile() runs, because the path it opens comes from
    // here.
    f.prompts.answers << path;
    f.editor.openfile();
    f.editor.settitle(u"Saved Successfully"_s);
    QCOMPARE(f.status(), u"Saved Successfully | "_s + path);
    QCOMPARE(f.title(), u"Quorrel Editor v0.0.1 - "_s + path);
}

void tst_TextEditor::windowIsPlacedAndSized()
{
    EditorFixture f;
    QCOMPARE(f.root.size(), QSize(800, 780));
    // The expected place is worked out from the full size of the screen the window is on, not from
    // the area that panels leave free.
    QCOMPARE(f.root.pos(), Placement::topleft(f.root.screen()->size()));
}

void tst_TextEditor::menusListTheirEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("entries");
    // The index is the menu's position in the menu bar. In an action's text, what follows the tab
    // is drawn in the shortcut column, and a lone "-" stands for a separator.
    QTest::newRow("File") << 0 << u"File"_s
                          << QStringList{u"New\tCtrl+N"_s, u"Open\tCtrl+O"_s, u"Save\tCtrl+S"_s, u"Save As\tCtrl+A"_s,
                                         u"-"_s, u"Exit\tCtrl+Q"_s};
    QTest::newRow("Edit") << 1 << u"Edit"_s
                          << QStringList{u"Cut\tCtrl+X"_s, u"Copy\tCtrl+C"_s, u"Paste\tCtrl+V"_s, u"-"_s, u"Undo\tCtrl+U"_s};
    QTest::newRow("Help") << 2 << u"Help"_s
                          << QStringList{u"About"_s, u"README"_s, u"License"_s, u"-"_s, u"Manual"_s};
}

void tst_TextEditor::menusListTheirEntries()
{
    QFETCH(int, index);
    QFETCH(QString, title);
    QFETCH(QStringList, entries);
    EditorFixture f;
    const QList<QAction *> menus = f.root.menuBar()->actions();
    QCOMPARE(menus.size(), 3);
    QMenu *menu = menus.at(index)->menu();
    QCOMPARE(menu->title(), title);
    QVERIFY(!menu->isTearOffEnabled());
    QStringList shown;
    for (const QAction *action : menu->actions()) {
        // Separators become "-", so the final comparison also checks where they stand among the
        // entries.
        shown << (action->isSeparator() ? u"-"_s : action->text());
        QVERIFY2(action->shortcut().isEmpty(), "the menus show accelerators but bind no keys");
    }
    QCOMPARE(shown, entries);
}

void tst_TextEditor::fontsAndColoursFollowTheConfiguration()
{
    EditorFixture f;
    const Config config = Config::read();
    // Stops here if the configuration cannot be read, since the values below would then prove
    // nothing.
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
    const QList<QWidget *> widgets{f.titlebar(), f.root.menuBar(), f.root.menuBar()->actions().at(0)->menu()};
    for (const QWidget *widget : widgets) {
        QCOMPARE(widget->font().family(), u"sans-serif"_s);
        QCOMPARE(widget->font().pointSize(), 10);
    }
    QCOMPARE(f.titlebar()->frameShape(), QFrame::Box);
    QCOMPARE(f.titlebar()->frameShadow(), QFrame::Sunken);
    QCOMPARE(f.titlebar()->frameWidth(), 2);
    QCOMPARE(f.titlebar()->textFormat(), Qt::PlainText);
    QVERIFY(f.titlebar()->alignment() & Qt::AlignLeft);
    QVERIFY(f.root.menuBar()->styleSheet().contains(u"#aaaaaa"_s));
    // A dark editor colour on the window must not turn the status text unreadable.
    QCOMPARE(f.titlebar()->palette().color(QPalette::Window), QApplication::palette().color(QPalette::Window));
}

// Wrapping, and so no horizontal scroll bar, is guarded by tst_textarea through what the caret does.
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
    // Both sides are in the area's coordinates. QRect::right() is the last column inside, so a
    // viewport 785 wide at x 0 gives 784 and a bar beside it starts at 785 or later.
    QVERIFY(bar->mapTo(area, QPoint(0, 0)).x() > f.viewport()->geometry().right());
}

void tst_TextEditor::statusLineKeepsItsHeightWhenTheWindowShrinks()
{
    EditorFixture f;
    f.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.root));
    // Heights are taken after the window is exposed, when the layout has given the widgets their
    // real sizes.
    const int statusheight = f.titlebar()->height();
    const int textheight = f.txtarea()->height();
    f.root.resize(400, 300);
    // A resize may pass through the window system, so the new height is polled for before the
    // layout is checked.
    QTRY_COMPARE(f.root.height(), 300);
    QCOMPARE(f.titlebar()->height(), statusheight);
    QVERIFY(f.txtarea()->height() < textheight);
    // QRect::bottom() is y plus height minus 1, so a status line flush with the lower edge of a
    // 300 pixel high parent ends at 299.
    QCOMPARE(f.titlebar()->geometry().bottom(), f.root.centralWidget()->height() - 1);
}

void tst_TextEditor::nothingHasTheFocusAtStart()
{
    EditorFixture f;
    f.root.show();
    // focusWidget() is also null while no window of the application is active, so the null below
    // means something only once the window is active.
    QVERIFY(QTest::qWaitForWindowActive(&f.root));
    QCOMPARE(QApplication::focusWidget(), nullptr);
}

void tst_TextEditor::iconIsSetForTheWindowAndLaterDialogs()
{
    EditorFixture f;
    QVERIFY(!f.root.windowIcon().isNull());
    QVERIFY(!QApplication::windowIcon().isNull());
    // Copies of one QIcon share a cache key, while an icon loaded a second time from the same
    // picture gets another. Equal keys show that one icon serves both.
    QCOMPARE(QApplication::windowIcon().cacheKey(), f.root.windowIcon().cacheKey());
}

QTEST_MAIN(tst_TextEditor)
#include "tst_texteditor.moc"
