// Long Open, Undo and Save through the real window: a disk made slow through the system-call table
// (not a big file) makes the work long, and the progress dialog, handed over by the editor's prompts,
// is answered as a user would, by Escape, its Cancel button or closing it, at several moments. While the work runs, no
// command starts by any route (a screen reader's press on a menu entry, keys, drops, context menus,
// the menu bar), typing does not stop it, and closing the main window stops it where that is safe
// and ends the editor after it.
#include "editorcommands.h"
#include "editorfixture.h"
#include "files/systemcalls.h"
#include "scratchfiles.h"
#include "slowdisk.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <qpa/qwindowsysteminterface.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Reads and writes of at most 64 KiB a call, each after a pause: 4 MiB take about 1.3 s.
constexpr std::chrono::milliseconds diskpause{20};
constexpr size_t diskpiece = 64 * 1024;

// What the dialog looked like each time it showed something new, and the answer given at a chosen
// sighting.
struct Watcher
{
    QStringList labels;
    QList<int> values;
    QList<bool> cancellable;
    int answerat = -1;  // the sighting (from 0) at which to answer; -1: never
    QString answerwhen;  // or the first sighting whose label holds this
    std::function<void(QProgressDialog *)> answer;
    bool answered = false;
    WatchingPrompts &prompts;

    explicit Watcher(WatchingPrompts &watched)
        : Watcher(watched, -1, {})
    {}
    // Answers at the sighting numbered sighting.
    Watcher(WatchingPrompts &watched, int sighting, std::function<void(QProgressDialog *)> given)
        : answerat(sighting)
        , answer(std::move(given))
        , prompts(watched)
    {
        prompts.whileworking = [this](QProgressDialog *dialog) { look(dialog); };
    }
    ~Watcher() { prompts.whileworking = nullptr; }
    Watcher(const Watcher &) = delete;
    Watcher &operator=(const Watcher &) = delete;

    void look(QProgressDialog *dialog)
    {
        labels << dialog->labelText();
        values << dialog->value();
        cancellable << (dialog->findChild<QPushButton *>() != nullptr);
        const bool now
            = answerwhen.isEmpty() ? labels.size() - 1 == answerat : labels.last().contains(answerwhen) && !answered;
        if (now) {
            answered = true;
            answer(dialog);
        }
    }
};

// About mebibytes MiB of lines: on the slow disk, 1 MiB takes about 0.3 s to read or write.
QByteArray bigtext(int mebibytes = 4)
{
    return QByteArray("a line of the log that is long enough to matter\n").repeated(mebibytes * 1024 * 1024 / 48);
}

using Answer = std::function<void(QProgressDialog *)>;

Answer escape()
{
    return [](QProgressDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Escape); };
}

Answer cancelbutton()
{
    return [](QProgressDialog *dialog) { QTest::mouseClick(dialog->findChild<QPushButton *>(), Qt::LeftButton); };
}

Answer closewindow()
{
    return [](QProgressDialog *dialog) { dialog->close(); };
}

// Every entry of a folder, hidden ones included.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QMenu *menunamed(const QMainWindow &root, const QString &title)
{
    for (QMenu *menu : root.findChildren<QMenu *>()) {
        if (QString(menu->title()).remove(u'&') == title)
            return menu;
    }
    return nullptr;
}

// Every entry of the menus and the menus themselves in the menu bar, separators included; enabled
// ones only if asked.
int menuactions(const QMainWindow &root, bool enabledonly)
{
    int count = 0;
    for (const QString &title : {u"File"_s, u"Edit"_s, u"Help"_s}) {
        const QMenu *menu = menunamed(root, title);
        count += !enabledonly || menu->menuAction()->isEnabled();
        for (const QAction *entry : menu->actions())
            count += !enabledonly || entry->isEnabled();
    }
    return count;
}

// One long Open, Undo or Save ("Save in place" for a file with another hard link) of text, run on a
// slow disk in a shown window, with what the user had before it: a selection, a status line and the
// clipboard, which nothing during the work may change.
class LongWork
{
public:
    explicit LongWork(const QString &which, const QByteArray &bytes = bigtext())
        : command(which)
        , text(bytes)
    {
        f.root.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f.root));
        if (command == u"Open"_s) {
            f.prompts.answers << put(dir.filePath(u"before.txt"_s), "the text on screen\n");
            f.editor.openfile();
            path = put(dir.filePath(u"long.log"_s), text);
        } else if (command == u"Undo"_s) {
            path = put(dir.filePath(u"notes.txt"_s), "short\n");
            f.prompts.answers << path;
            f.editor.openfile();
            f.settext(u"edited, not saved"_s);
            put(path, text);  // changed on disk meanwhile: reverting it takes long
        } else {
            // In place, the old text is read and kept first: long enough to be stopped meanwhile.
            const bool inplace = command == u"Save in place"_s;
            oldtext = inplace ? QByteArray("an older line\n").repeated(text.size() / 14) : "the old text\n"_ba;
            path = put(dir.filePath(inplace ? u"linked.txt"_s : u"notes.txt"_s), oldtext);
            if (inplace)
                QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(othername()).constData()) == 0);
            f.prompts.answers << path;
            f.editor.openfile();
            f.settext(QString::fromUtf8(text));
        }
        f.select(0, 5);
        QGuiApplication::clipboard()->setText(clipboard);
        before = f.text();
        status = f.status();
        shown = f.prompts.shown;
        folder = entries(dir.path());
    }

    void run()
    {
        const SlowDisk slow(diskpause, diskpiece);
        if (command == u"Open"_s) {
            f.prompts.answers << path;
            f.editor.openfile();
        } else if (command == u"Undo"_s) {
            f.editor.undo();
        } else {
            f.editor.savefile();
        }
    }

    // The work ran to its end, and nothing else happened.
    void expectdone()
    {
        static const std::map<QString, QString> done{{u"Open"_s, u"Opened"_s},
                                                     {u"Undo"_s, u"Undone"_s},
                                                     {u"Save"_s, u"Saved"_s},
                                                     {u"Save in place"_s, u"Saved"_s}};
        QVERIFY(f.text().toUtf8() == text);
        QCOMPARE(f.status(), u"%1 Successfully | %2"_s.arg(done.at(command), path));
        QCOMPARE(f.prompts.shown, shown + (command == u"Open"_s ? QStringList{u"open"_s} : QStringList()));
        expectwindowasitwas();
        if (command.startsWith(u"Save"_s))
            expectsaved();
    }

    // The work stopped, and left the window and the disk as they were.
    void expectstopped()
    {
        QVERIFY(f.text() == before);
        QCOMPARE(f.anchor(), 0);
        QCOMPARE(f.cursor(), 5);
        QCOMPARE(f.status(), status);
        QCOMPARE(f.prompts.shown, shown + (command == u"Open"_s ? QStringList{u"open"_s} : QStringList()));
        expectwindowasitwas();
        QCOMPARE(entries(dir.path()), folder);
        if (command.startsWith(u"Save"_s))
            QVERIFY(readbytes(path) == oldtext);
    }

    // The file, and its other name for a file with one, hold exactly the text.
    void expectsaved()
    {
        QVERIFY(readbytes(path) == text);
        if (command == u"Save in place"_s)
            QVERIFY(readbytes(othername()) == text);
        QCOMPARE(entries(dir.path()), folder);
    }

    QTemporaryDir dir;
    EditorFixture f;
    const QString command;
    const QByteArray text;
    QString path;

private:
    QString othername() const { return dir.filePath(u"other name"_s); }

    // Editable, every menu entry enabled again, no dialog left and the clipboard as it was.
    void expectwindowasitwas()
    {
        QVERIFY(f.editable());
        QCOMPARE(menuactions(f.root, true), menuactions(f.root, false));
        QCOMPARE(f.prompts.progressshowing, 0);
        QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    }

    const QString clipboard = u"the clipboard before"_s;
    QByteArray oldtext;  // of the file a save writes
    QString before;
    QString status;
    QStringList shown;
    QStringList folder;
};

// Counts the menus that open, and closes each at once: a context menu runs an event loop of its
// own, which would otherwise hold the test.
class MenuWatch : public QObject
{
public:
    MenuWatch() { QCoreApplication::instance()->installEventFilter(this); }

    int opened = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && event->type() == QEvent::Show) {
            ++opened;
            QTimer::singleShot(0, menu, &QMenu::close);
        }
        return false;
    }
};

// A way a command could be asked for while the work runs.
using Route = std::function<void(EditorFixture &)>;

// What a screen reader or an automation tool does over the accessibility bus: finds the entry by
// name among the accessible children of its menu or of the menu bar, and asks it for an action.
void accessibleaction(QWidget *owner, const QString &name, const QString &action)
{
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(owner);
    for (int i = 0; i < list->childCount(); ++i) {
        QAccessibleInterface *entry = list->child(i);
        if (entry->text(QAccessible::Name) == name) {
            entry->actionInterface()->doAction(action);
            return;
        }
    }
    QFAIL(qPrintable(u"no accessible entry "_s + name));
}

Route screenreaderpresses(const QString &menu, const QString &entry)
{
    return [menu, entry](EditorFixture &f) {
        accessibleaction(menunamed(f.root, menu), entry, QAccessibleActionInterface::pressAction());
    };
}

Route screenreaderopens(const QString &menu)
{
    return [menu](EditorFixture &f) {
        accessibleaction(f.root.menuBar(), menu, QAccessibleActionInterface::showMenuAction());
    };
}

Route commandkeys()
{
    return [](EditorFixture &f) {
        for (const Qt::Key key :
             {Qt::Key_N, Qt::Key_O, Qt::Key_S, Qt::Key_A, Qt::Key_Q, Qt::Key_U, Qt::Key_X, Qt::Key_C, Qt::Key_V})
            QTest::keyClick(f.txtarea(), key, Qt::ControlModifier);
        QTest::keyClick(f.txtarea(), Qt::Key_F10);
        QTest::keyClick(f.txtarea(), Qt::Key_F, Qt::AltModifier);
        QTest::keyClick(&f.root, Qt::Key_F10);
        QTest::keyClicks(f.txtarea(), u"typed"_s);
    };
}

Route drop()
{
    return [](EditorFixture &f) {
        QMimeData text;
        text.setText(u"dropped"_s);
        const QPoint point = f.viewport()->rect().center();
        QDragEnterEvent enter(point, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.viewport(), &enter);
        QDragMoveEvent move(point, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.viewport(), &move);
        QDropEvent dropped(point, Qt::CopyAction | Qt::MoveAction, &text, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(f.viewport(), &dropped);
        QVERIFY(!enter.isAccepted() && !move.isAccepted() && !dropped.isAccepted());
    };
}

Route contextmenu()
{
    return [](EditorFixture &f) {
        const QPoint point = f.viewport()->rect().center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, f.viewport()->mapToGlobal(point));
        QApplication::sendEvent(f.viewport(), &event);
    };
}

Route menubarclick()
{
    return [](EditorFixture &f) {
        QMenuBar *bar = f.root.menuBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(bar->actions().constFirst()).center());
    };
}

Route directcalls()
{
    return [](EditorFixture &f) {
        for (const auto &[name, command] : editorcommands)
            command(f.editor);
    };
}

// What the window manager sends when its close button is pressed; true: the window closed.
bool closebutton(QWidget *window)
{
    return QWindowSystemInterface::handleCloseEvent<QWindowSystemInterface::SynchronousDelivery>(
        window->windowHandle());
}

}  // namespace

Q_DECLARE_METATYPE(Answer)
Q_DECLARE_METATYPE(Route)

class tst_Progress : public QObject
{
    Q_OBJECT

private slots:
    void shortWorkShowsNothing();
    void longOpenShowsItsProgress();
    void growingFileSaysItGrows();
    void stoppedOpenChangesNothing_data();
    void stoppedOpenChangesNothing();
    void stoppedUndoKeepsTheText_data();
    void stoppedUndoKeepsTheText();
    void stoppedSaveLeavesTheFolderAsItWas_data();
    void stoppedSaveLeavesTheFolderAsItWas();
    void stoppedInPlaceSaveLeavesTheFileAsItWas_data();
    void stoppedInPlaceSaveLeavesTheFileAsItWas();
    void savePastItsLastSafeMomentCannotBeStopped();
    void noCommandStartsDuringLongWork_data();
    void noCommandStartsDuringLongWork();
    void typingDoesNotStopLongWork_data();
    void typingDoesNotStopLongWork();
    void escapeBeforeTheDialogShowsStopsTheWork_data();
    void escapeBeforeTheDialogShowsStopsTheWork();
    void closingTheWindowStopsTheWorkOrWaitsThenEnds_data();
    void closingTheWindowStopsTheWorkOrWaitsThenEnds();

private:
    static void answers();
};

void tst_Progress::answers()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<int>("sighting");
    QTest::newRow("Escape at once") << escape() << 0;
    QTest::newRow("Escape later") << escape() << 4;
    QTest::newRow("Cancel at once") << cancelbutton() << 0;
    QTest::newRow("Cancel later") << cancelbutton() << 6;
    QTest::newRow("closing the dialog") << closewindow() << 2;
}

// A file read in a moment shows no dialog at all, even with a slow disk.
void tst_Progress::shortWorkShowsNothing()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"short.txt"_s), "a few lines\nof text\n");
    EditorFixture fixture;
    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts);
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.editor.savefile();
    fixture.editor.undo();
    QCoreApplication::processEvents();
    QVERIFY(watcher.labels.isEmpty());
    QCOMPARE(fixture.prompts.progressshown, 0);
    QCOMPARE(fixture.root.findChildren<QProgressDialog *>().size(), 0);
    QCOMPARE(fixture.status(), u"Undone Successfully | %1"_s.arg(path));
}

void tst_Progress::longOpenShowsItsProgress()
{
    QTemporaryDir dir;
    const QByteArray text = bigtext();
    const QString path = put(dir.filePath(u"long.log"_s), text);
    EditorFixture fixture;
    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts);
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    QCOMPARE(fixture.text().toUtf8(), text);
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QVERIFY2(watcher.labels.size() >= 3, qPrintable(watcher.labels.join(u" / "_s)));
    QVERIFY2(watcher.labels.first().startsWith(u"Opening 'long.log'\nRead: "_s), qPrintable(watcher.labels.first()));
    QVERIFY(watcher.labels.first().contains(u" of 4"_s));
    QVERIFY(std::is_sorted(watcher.values.begin(), watcher.values.end()));
    QVERIFY(!watcher.cancellable.contains(false));
    QCOMPARE(fixture.prompts.progressshowing, 0);
    QCOMPARE(fixture.prompts.shown, QStringList{u"open"_s});
}

// The slow disk, on which one file grows: each read of it first adds a piece to its end, until it
// has grown by a quarter.
class GrowingFile
{
public:
    explicit GrowingFile(const QString &path)
    {
        name = path;
        grown = 0;
        limit = QFileInfo(path).size() / 4;
        slowread = SystemCalls::calls().read;
        SystemCalls::calls().read = [](int fd, void *buffer, size_t count) -> ssize_t {
            if (grown < limit && QFileInfo(u"/proc/self/fd/%1"_s.arg(fd)).canonicalFilePath() == name) {
                QFile file(name);
                if (file.open(QIODevice::Append))
                    grown += file.write(QByteArray(qsizetype(diskpiece), 'x'));
            }
            return slowread(fd, buffer, count);
        };
    }

private:
    const SlowDisk slow{diskpause, diskpiece};
    // The system-call table holds plain functions, which can only find the figures here.
    static inline QString name;
    static inline qint64 grown = 0;
    static inline qint64 limit = 0;
    static inline ssize_t (*slowread)(int, void *, size_t) = nullptr;
};

// The read of a file that grows goes past the size the file had, and the dialog says so instead of
// counting toward a total that no longer holds; the bar stays within the share of the reading.
void tst_Progress::growingFileSaysItGrows()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"growing.log"_s), bigtext(2));
    EditorFixture fixture;
    Watcher watcher(fixture.prompts);
    {
        const GrowingFile growing(QFileInfo(path).canonicalFilePath());
        fixture.prompts.answers << path;
        fixture.editor.openfile();
    }
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QCOMPARE(fixture.text().size(), QFileInfo(path).size());
    const QString growinglabel = u", more than the 2.00 MiB it had: the file is growing"_s;
    const auto grows = [&](const QString &label) {
        return label.startsWith(u"Opening 'growing.log'\nRead: "_s) && label.endsWith(growinglabel);
    };
    QVERIFY2(std::any_of(watcher.labels.begin(), watcher.labels.end(), grows),
             qPrintable(watcher.labels.join(u" / "_s)));
    for (qsizetype sighting = 0; sighting < watcher.labels.size(); ++sighting) {
        if (watcher.labels.at(sighting).contains(u"\nRead: "_s))
            QVERIFY2(watcher.values.at(sighting) <= 600, qPrintable(watcher.labels.at(sighting)));
    }
}

// Rows for every way a command could be asked for while a long Open, Undo or Save runs.
void tst_Progress::noCommandStartsDuringLongWork_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<Route>("route");
    const std::vector<std::pair<QString, QStringList>> menus{
        {u"File"_s, {u"New"_s, u"Open"_s, u"Save"_s, u"Save As"_s, u"Exit"_s}},
        {u"Edit"_s, {u"Cut"_s, u"Copy"_s, u"Paste"_s, u"Undo"_s}},
        {u"Help"_s, {u"About"_s, u"README"_s, u"License"_s, u"Manual"_s}},
    };
    for (const QString &command : {u"Open"_s, u"Undo"_s, u"Save"_s}) {
        const auto row = [&command](const QString &route) -> QTestData & {
            return QTest::newRow(qPrintable(u"%1: %2"_s.arg(command, route))) << command;
        };
        for (const auto &[menu, entries] : menus) {
            row(u"a screen reader opens the %1 menu"_s.arg(menu)) << screenreaderopens(menu);
            for (const QString &entry : entries)
                row(u"a screen reader presses %1"_s.arg(entry)) << screenreaderpresses(menu, entry);
        }
        row(u"the keys of the commands and the menus"_s) << commandkeys();
        row(u"a drop of text on the text area"_s) << drop();
        row(u"the text area's context menu"_s) << contextmenu();
        row(u"a click on the menu bar"_s) << menubarclick();
        row(u"every command called"_s) << directcalls();
    }
}

// Once the dialog shows, a command asked for runs neither then nor after: the work ends as if
// nothing had been asked, the saved file holds exactly the text, and the menus show greyed meanwhile.
void tst_Progress::noCommandStartsDuringLongWork()
{
    QFETCH(QString, command);
    QFETCH(Route, route);
    LongWork work(command, bigtext(2));
    const MenuWatch menus;
    bool greyed = false;
    bool changed = true;
    Watcher watcher(work.f.prompts, 0, [&](QProgressDialog *) {
        greyed = menuactions(work.f.root, true) == 0;
        const QString before = work.f.text();
        route(work.f);
        changed = work.f.text() != before;
    });
    work.run();

    QVERIFY(watcher.answered);
    QVERIFY(!changed);
    QCOMPARE(menus.opened, 0);
    work.expectdone();
    QVERIFY(greyed);
}

void tst_Progress::typingDoesNotStopLongWork_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("into");
    for (const QString &command : {u"Open"_s, u"Undo"_s, u"Save"_s}) {
        for (const QString &into : {u"the focus"_s, u"the dialog"_s, u"its Cancel button"_s, u"the text area"_s})
            QTest::newRow(qPrintable(u"%1, typed into %2"_s.arg(command, into))) << command << into;
    }
}

// Keys typed on while the dialog shows, spaces and Return among them, stop nothing and reach
// nothing: Cancel has no focus and is no default button.
void tst_Progress::typingDoesNotStopLongWork()
{
    QFETCH(QString, command);
    QFETCH(QString, into);
    LongWork work(command, bigtext(2));
    bool pressable = true;
    bool changed = true;
    Watcher watcher(work.f.prompts, 0, [&](QProgressDialog *dialog) {
        auto *cancel = dialog->findChild<QPushButton *>();
        pressable = cancel->hasFocus() || cancel->isDefault();
        QWidget *focus = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        const std::map<QString, QWidget *> targets{{u"the focus"_s, focus ? focus : dialog},
                                                   {u"the dialog"_s, dialog},
                                                   {u"its Cancel button"_s, cancel},
                                                   {u"the text area"_s, work.f.txtarea()}};
        QWidget *target = targets.at(into);
        const QString before = work.f.text();
        QTest::keyClicks(target, u"words and spaces "_s);
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return})
            QTest::keyClick(target, key);
        changed = work.f.text() != before;
    });
    work.run();

    QVERIFY(watcher.answered);
    QVERIFY2(watcher.labels.size() > 1, "the dialog went on after the typing");
    QVERIFY(!changed);
    work.expectdone();
    QVERIFY(!pressable);
}

void tst_Progress::escapeBeforeTheDialogShowsStopsTheWork_data()
{
    QTest::addColumn<QString>("command");
    for (const QString &command : {u"Open"_s, u"Undo"_s, u"Save"_s, u"Save in place"_s})
        QTest::newRow(qPrintable(command)) << command;
}

// The file is chosen, and Escape follows at once, before the dialog shows: the work stops.
void tst_Progress::escapeBeforeTheDialogShowsStopsTheWork()
{
    QFETCH(QString, command);
    LongWork work(command);
    Watcher watcher(work.f.prompts);
    bool early = false;
    QTimer::singleShot(0, [&] {
        early = work.f.prompts.progressshown == 0;
        QTest::keyClick(work.f.root.windowHandle(), Qt::Key_Escape);
    });
    work.run();

    QVERIFY(early);
    QVERIFY(watcher.labels.isEmpty());
    work.expectstopped();
}

void tst_Progress::closingTheWindowStopsTheWorkOrWaitsThenEnds_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("when");  // the dialog shows this when the window is closed; "": before it shows
    QTest::addColumn<bool>("finishes");  // the work is past its last safe moment, and runs to its end
    QTest::newRow("Open, before its dialog shows") << u"Open"_s << QString() << false;
    QTest::newRow("Open, while it reads") << u"Open"_s << u"\nRead: "_s << false;
    QTest::newRow("Undo, while it reads") << u"Undo"_s << u"\nRead: "_s << false;
    QTest::newRow("Save, while it writes") << u"Save"_s << u"\nWritten: "_s << false;
    QTest::newRow("Save in place, while it keeps the old text")
        << u"Save in place"_s << u"\nOld text kept: "_s << false;
    QTest::newRow("Save in place, past its last safe moment") << u"Save in place"_s << u"\nWritten: "_s << true;
}

// The window manager's close button during long work: the work stops where that is safe, or runs
// to its end, and then the window closes, as it does at any other time, with no question.
void tst_Progress::closingTheWindowStopsTheWorkOrWaitsThenEnds()
{
    QFETCH(QString, command);
    QFETCH(QString, when);
    QFETCH(bool, finishes);
    LongWork work(command);
    Watcher watcher(work.f.prompts);
    bool closed = false;
    bool waited = false;
    qsizetype sighting = -1;
    const auto close = [&] {
        sighting = watcher.labels.size();
        closed = true;
        waited = !closebutton(&work.f.root) && work.f.root.isVisible();
    };
    if (when.isEmpty()) {
        QTimer::singleShot(0, close);
    } else {
        watcher.answerwhen = when;
        watcher.answer = [&](QProgressDialog *) { close(); };
    }
    work.run();

    QVERIFY2(closed, qPrintable(watcher.labels.join(u" / "_s)));
    QVERIFY(waited);
    QVERIFY(!work.f.root.isVisible());
    if (finishes) {
        QVERIFY2(watcher.labels.size() > sighting, "the dialog went on after the close");
        work.expectsaved();
        QCOMPARE(work.f.prompts.shown, QStringList{u"open"_s});
    } else {
        QCOMPARE(watcher.labels.size(), sighting);
        work.expectstopped();
    }
}

void tst_Progress::stoppedOpenChangesNothing_data()
{
    answers();
}

void tst_Progress::stoppedOpenChangesNothing()
{
    QFETCH(Answer, answer);
    QFETCH(int, sighting);
    QTemporaryDir dir;
    const QString before = put(dir.filePath(u"before.txt"_s), "the text on screen\n");
    const QString path = put(dir.filePath(u"long.log"_s), bigtext());
    EditorFixture fixture;
    fixture.prompts.answers << before;
    fixture.editor.openfile();
    fixture.select(4, 8);
    const QString status = fixture.status();
    const QString title = fixture.title();

    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts, sighting, answer);
    fixture.prompts.answers << path;
    fixture.editor.openfile();

    QCOMPARE(watcher.labels.size(), sighting + 1);
    QCOMPARE(fixture.text(), u"the text on screen\n"_s);
    QCOMPARE(fixture.anchor(), 4);
    QCOMPARE(fixture.cursor(), 8);
    QVERIFY(fixture.editable());
    QCOMPARE(fixture.status(), status);
    QCOMPARE(fixture.title(), title);
    QCOMPARE(fixture.prompts.shown, (QStringList{u"open"_s, u"open"_s}));
    QCOMPARE(fixture.prompts.progressshowing, 0);
}

void tst_Progress::stoppedUndoKeepsTheText_data()
{
    answers();
}

void tst_Progress::stoppedUndoKeepsTheText()
{
    QFETCH(Answer, answer);
    QFETCH(int, sighting);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "short\n");
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.settext(u"edited, not saved"_s);
    fixture.setcursor(6);
    put(path, bigtext());  // changed on disk meanwhile: reverting it takes long

    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts, sighting, answer);
    fixture.editor.undo();

    QCOMPARE(watcher.labels.size(), sighting + 1);
    QVERIFY(watcher.labels.first().startsWith(u"Reverting 'notes.txt'\n"_s));
    QCOMPARE(fixture.text(), u"edited, not saved"_s);
    QCOMPARE(fixture.cursor(), 6);
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QCOMPARE(fixture.prompts.shown, QStringList{u"open"_s});
}

void tst_Progress::stoppedSaveLeavesTheFolderAsItWas_data()
{
    answers();
}

// The atomic route: until the new file takes the old one's name, a stop removes it.
void tst_Progress::stoppedSaveLeavesTheFolderAsItWas()
{
    QFETCH(Answer, answer);
    QFETCH(int, sighting);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "the old text\n");
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.settext(QString::fromUtf8(bigtext()));

    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts, sighting, answer);
    fixture.editor.savefile();

    QCOMPARE(watcher.labels.size(), sighting + 1);
    QVERIFY(watcher.labels.first().startsWith(u"Saving 'notes.txt'\nWritten: "_s));
    QCOMPARE(readbytes(path), "the old text\n"_ba);
    QCOMPARE(entries(dir.path()), QStringList{u"notes.txt"_s});
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QCOMPARE(fixture.prompts.shown, QStringList{u"open"_s});
}

void tst_Progress::stoppedInPlaceSaveLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("when");
    QTest::newRow("reading the old text") << u"\nRead: "_s;
    QTest::newRow("keeping a copy of it") << u"\nOld text kept: "_s;
}

// A file with another hard link is written in place, after its old text is read and a copy of it
// kept: both can still be stopped, and leave neither the copy nor a temporary file.
void tst_Progress::stoppedInPlaceSaveLeavesTheFileAsItWas()
{
    QFETCH(QString, when);
    QTemporaryDir dir;
    const QByteArray old = bigtext();
    const QString path = put(dir.filePath(u"linked.txt"_s), old);
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other name"_s)).constData())
            == 0);
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.settext(u"the new text"_s);

    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts);
    watcher.answerwhen = when;
    watcher.answer = escape();
    fixture.editor.savefile();

    QVERIFY2(watcher.answered, qPrintable(watcher.labels.join(u" / "_s)));
    QVERIFY(watcher.labels.last().contains(when));
    QVERIFY(!watcher.cancellable.contains(false));
    QCOMPARE(readbytes(path), old);
    QCOMPARE(entries(dir.path()), (QStringList{u"linked.txt"_s, u"other name"_s}));
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QCOMPARE(fixture.prompts.shown, QStringList{u"open"_s});
}

// A file with another hard link is written in place: once its first byte is written over, the save
// runs to its end, and the dialog offers no Cancel that Escape could press.
void tst_Progress::savePastItsLastSafeMomentCannotBeStopped()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"linked.txt"_s), "the old text\n");
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other name"_s)).constData())
            == 0);
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    const QByteArray text = bigtext();
    fixture.settext(QString::fromUtf8(text));

    const SlowDisk slow(diskpause, diskpiece);
    Watcher watcher(fixture.prompts);
    watcher.answerwhen = u"\nWritten: "_s;
    watcher.answer = [](QProgressDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
    };
    fixture.editor.savefile();

    QVERIFY2(watcher.answered, qPrintable(watcher.labels.join(u" / "_s)));
    const qsizetype writing = watcher.labels.indexOf(
        QRegularExpression(u".*\nWritten: .*"_s, QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(writing >= 0);
    QVERIFY(!watcher.cancellable.mid(writing).contains(true));
    QCOMPARE(readbytes(path), text);
    QCOMPARE(readbytes(dir.filePath(u"other name"_s)), text);
    QCOMPARE(fixture.status(), u"Saved Successfully | %1"_s.arg(path));
}

QTEST_MAIN(tst_Progress)
#include "tst_progress.moc"
