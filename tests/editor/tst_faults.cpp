// Whatever system call fails, the window loses nothing: each command that reads or saves is run
// again and again, with one more of its calls failing each time, and the user's file, the text on
// screen and the window's state are checked after every run, with the error the window shows.
// Memory that runs out is one of those calls. The file library's own sweeps are tst_filefaults.
#include "editorcommands.h"
#include "editorfixture.h"
#include "faultinjection.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The window as the user sees it, and the scratch folder as it is on disk.
struct Snapshot
{
    QString text;
    int cursor;
    int anchor;
    QString status;
    QString title;
    bool editable;
    std::map<QString, QByteArray> disk;

    bool operator==(const Snapshot &) const = default;
};

Snapshot snapshot(const EditorFixture &f, const QString &dir)
{
    return {f.text(), f.cursor(), f.anchor(), f.status(), f.title(), f.editable(), folderentries(dir)};
}

// A scratch folder holding a.txt, open in the editor with some text typed, and other.txt beside it;
// with hard links, each of them has a second name, so that saves write them in place.
struct Scene
{
    QTemporaryDir dir;
    EditorFixture f;
    QString a = put(dir.filePath(u"a.txt"_s), "on disk\n");
    QString other = put(dir.filePath(u"other.txt"_s), "other text\n");

    explicit Scene(bool readme, bool hardlinks = false)
    {
        if (hardlinks) {
            hardlink(a, dir.filePath(u"a link.txt"_s));
            hardlink(other, dir.filePath(u"other link.txt"_s));
        }
        f.prompts.answers << a;
        f.editor.openfile();
        f.setcursor(f.length());
        QTest::keyClicks(f.txtarea(), u"typed"_s);
        f.select(2, 5);
        if (readme)
            f.editor.indepthabout();
        f.prompts.shown.clear();
    }

    QStringList expand(QStringList answers) const
    {
        answers.replaceInStrings(u"%a"_s, a);
        answers.replaceInStrings(u"%other"_s, other);
        answers.replaceInStrings(u"%new"_s, dir.filePath(u"new.txt"_s));
        answers.replaceInStrings(u"%large"_s, dir.filePath(u"large.txt"_s));
        return answers;
    }
};

// A scene about to run a command: the window and the folder as they were, and the file the
// command's first answer names (the open file when it has none).
struct Run
{
    std::unique_ptr<Scene> scene;
    Snapshot before;
    QString target;

    // The status line says the command's success.
    bool succeeded(const QString &success) const { return scene->f.status().startsWith(success + u" | "_s); }
};

Run ready(std::unique_ptr<Scene> scene, const QStringList &answers)
{
    Snapshot before = snapshot(scene->f, scene->dir.path());
    before.editable = true;  // every command starts by switching to edit mode, whatever follows
    scene->f.prompts.answers = scene->expand(answers);
    const QString target = scene->f.prompts.answers.value(0, scene->a);
    return {std::move(scene), before, target};
}

}  // namespace

class tst_Faults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void fullDiskLeavesTheFileAsItWas_data();
    void fullDiskLeavesTheFileAsItWas();
    void openTellsWhereASaveThatDidNotFinishKeptTheText_data();
    void openTellsWhereASaveThatDidNotFinishKeptTheText();
    void commandLosesNothing_data();
    void commandLosesNothing();
    void outOfMemoryLosesNothing_data();
    void outOfMemoryLosesNothing();

private:
    ScratchCache cache;
};

// The suite runs again in another locale, where every read and save converts: that run must not
// silently fall back to UTF-8.
void tst_Faults::initTestCase()
{
    QCOMPARE(TextFile::localeencoding(), qgetenv("EXPECTED_LOCALE_ENCODING"));
}

void tst_Faults::fullDiskLeavesTheFileAsItWas_data()
{
    QTest::addColumn<bool>("writeonly");  // a file the user may write but not read, in a folder that takes no new file
    QTest::addColumn<bool>("reserves");  // the file system reserves room; else every write to the file fails
    QTest::newRow("write-only file") << true << true;
    QTest::newRow("write-only file, no room reserved") << true << false;
    QTest::newRow("hard-linked file") << false << true;
    QTest::newRow("hard-linked file, no room reserved") << false << false;
}

// Saving in place over a file when the disk is full: the room for the new text is asked for before
// the first old byte changes, so the file keeps every old byte, with no copy of them or without.
void tst_Faults::fullDiskLeavesTheFileAsItWas()
{
    QFETCH(bool, writeonly);
    QFETCH(bool, reserves);
    if (writeonly && ::geteuid() == 0)
        QSKIP("root reads every file and writes in every folder; the run as nobody covers this");
    Scene scene(false, !writeonly);
    const QByteArray file = QFile::encodeName(scene.a);
    const QByteArray dir = QFile::encodeName(scene.dir.path());
    if (writeonly)
        QVERIFY(::chmod(file.constData(), 0200) == 0 && ::chmod(dir.constData(), 0555) == 0);
    {
        FaultInjection faults;
        faults.arm(0);
        if (reserves) {
            faults.always("fallocate", ENOSPC);
        } else {
            faults.always("fallocate", EOPNOTSUPP);
            faults.from("write", writeonly ? 1 : 2, ENOSPC);  // after the copy of the old text, when there is one
        }
        scene.f.editor.savefile();
    }
    ::chmod(dir.constData(), 0755);
    ::chmod(file.constData(), 0644);
    QCOMPARE(scene.f.prompts.shown, QStringList(u"error: [Errno 28] No space left on device: '%1'"_s.arg(scene.a)));
    QCOMPARE(readbytes(scene.a), "on disk\n"_ba);
    QCOMPARE(QDir(scene.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             writeonly ? QStringList({u"a.txt"_s, u"other.txt"_s})
                       : QStringList({u"a link.txt"_s, u"a.txt"_s, u"other link.txt"_s, u"other.txt"_s}));
    QVERIFY(folderentries(cache.keptcopies()).empty());
}

void tst_Faults::openTellsWhereASaveThatDidNotFinishKeptTheText_data()
{
    QTest::addColumn<bool>("incache");
    QTest::newRow("beside the file") << false;
    QTest::newRow("in the cache folder, when the file's folder takes no new file") << true;
}

// A save in place that could neither write the new text nor put the old one back keeps its copy of
// the old text: opening the file says where it is, after the text is on screen, until it is removed.
void tst_Faults::openTellsWhereASaveThatDidNotFinishKeptTheText()
{
    QFETCH(bool, incache);
    Scene scene(false, true);
    {
        FaultInjection faults;
        if (incache)
            faults.always("openat", EACCES, QFile::encodeName(scene.dir.path()));
        faults.from("write", 2, ENOSPC);
        scene.f.editor.savefile();
    }
    QCOMPARE(scene.f.prompts.shown.size(), 1);
    const QString copy = scene.f.prompts.shown.first().section(u"kept in '"_s, 1).chopped(1);
    QCOMPARE(QFileInfo(copy).absolutePath(), incache ? cache.keptcopies() : scene.dir.path());
    QCOMPARE(readbytes(copy), "on disk\n"_ba);

    const auto open = [&](const QString &path) {
        scene.f.prompts.shown.clear();
        scene.f.prompts.answers << path;
        scene.f.editor.openfile();
        return scene.f.prompts.shown;
    };
    const QString note = u"offer Kept Copy: A save of '%1' did not finish, so the file may be incomplete. The text it "
                         u"had before that save is kept in\n'%2'\nOpen Copy opens that copy. Remove it once you no "
                         u"longer need it."_s.arg(scene.a, copy);
    scene.f.prompts.answers << scene.a << u"OK"_s;
    scene.f.prompts.shown.clear();
    scene.f.editor.openfile();
    QCOMPARE(scene.f.prompts.shown, QStringList({u"open"_s, note}));
    QCOMPARE(scene.f.text(), u"on disk\n"_s);
    QVERIFY(scene.f.status().startsWith(u"Opened Successfully | "_s));
    QCOMPARE(open(scene.other), QStringList(u"open"_s));
    QVERIFY(QFile::remove(copy));
    QCOMPARE(open(scene.a), QStringList(u"open"_s));
}

void tst_Faults::commandLosesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("readme");  // the README shown before the command
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("success");  // the status message when the command succeeds

    QTest::newRow("Save") << u"Save"_s << false << QStringList() << u"Saved Successfully"_s;
    QTest::newRow("Save after the README") << u"Save"_s << true << QStringList{u"%a"_s} << u"Saved Successfully"_s;
    QTest::newRow("Save As over a file") << u"Save As"_s << false << QStringList{u"%other"_s}
                                         << u"Saved Successfully"_s;
    QTest::newRow("Save As a new file") << u"Save As"_s << false << QStringList{u"%new"_s} << u"Saved Successfully"_s;
    QTest::newRow("Open") << u"Open"_s << false << QStringList{u"%other"_s} << u"Opened Successfully"_s;
    QTest::newRow("Undo") << u"Undo"_s << false << QStringList() << u"Undone Successfully"_s;
    QTest::newRow("README") << u"README"_s << false << QStringList() << u"Opened README"_s;
    QTest::newRow("License") << u"License"_s << false << QStringList() << u"Opened GNU GPL 3 License"_s;
    QTest::newRow("Manual") << u"Manual"_s << true << QStringList() << u"Opened Manual"_s;
}

void tst_Faults::commandLosesNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, readme);
    QFETCH(QStringList, answers);
    QFETCH(QString, success);

    const auto prepare = [&] { return ready(std::make_unique<Scene>(readme), answers); };
    const auto runcommand = [&](Run &run) { editorcommands.at(command)(run.scene->f.editor); };
    const auto check = [&](const Run &run, int number, const QByteArray &context) {
        const EditorFixture &f = run.scene->f;
        QVERIFY(number > 0 || run.succeeded(success));
        if (run.succeeded(success))
            return;
        const QStringList errors = f.prompts.shown.filter(u"error: "_s);
        // A failed command leaves everything as it was, but for the dialogs it showed; a save whose
        // folder could not be synced after the rename has the new text in the file, and says so.
        Snapshot after = snapshot(f, run.scene->dir.path());
        Snapshot before = run.before;
        if (errors.size() == 1 && errors.first().contains(u"its folder could not be synced"_s)) {
            const QString name = QFileInfo(run.target).fileName();
            const QByteArray shown = f.text().toUtf8();
            QVERIFY2(after.disk[name] == (shown.endsWith('\n') ? shown : shown + '\n'), context);
            if (before.disk.count(name))
                after.disk[name] = before.disk[name];
            else
                after.disk.erase(name);
        }
        QVERIFY2(after == before, context);
        if (QStringList{u"README"_s, u"License"_s, u"Manual"_s}.contains(command)) {
            QVERIFY2(errors.isEmpty(), context);  // help that cannot be shown says so on standard error
        } else {
            QVERIFY2(errors.size() == 1, context);
            QVERIFY2(errors.first().contains(u"'%1'"_s.arg(run.target)), qPrintable(errors.first()));
        }
    };
    FaultInjection faults;
    QVERIFY(faults.sweep(prepare, runcommand, check) > 0);
}

void tst_Faults::outOfMemoryLosesNothing_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<bool>("readme");  // the README shown before the command
    QTest::addColumn<bool>("hardlinks");  // saves write in place, keeping a copy of the old text
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QString>("success");
    QTest::addColumn<QString>("verb");  // of the error box; empty: none (help documents)

    const QString opened = u"Opened Successfully"_s;
    const QString saved = u"Saved Successfully"_s;
    QTest::newRow("Open") << u"Open"_s << false << false << QStringList{u"%other"_s} << opened << u"read"_s;
    // Its bytes and its conversion take mappings of their own, and the line index grows while it is built.
    QTest::newRow("Open a large file of short lines")
        << u"Open"_s << false << false << QStringList{u"%large"_s} << opened << u"read"_s;
    QTest::newRow("Open over the README")
        << u"Open"_s << true << false << QStringList{u"%other"_s} << opened << u"read"_s;
    QTest::newRow("Undo") << u"Undo"_s << false << false << QStringList() << u"Undone Successfully"_s << u"read"_s;
    QTest::newRow("README") << u"README"_s << false << false << QStringList() << u"Opened README"_s << QString();
    QTest::newRow("Manual over the README")
        << u"Manual"_s << true << false << QStringList() << u"Opened Manual"_s << QString();
    QTest::newRow("Save in place") << u"Save"_s << false << true << QStringList() << saved << u"write"_s;
    QTest::newRow("Save As over a file, in place")
        << u"Save As"_s << false << true << QStringList{u"%other"_s} << saved << u"write"_s;
    QTest::newRow("Save after the README, in place")
        << u"Save"_s << true << true << QStringList{u"%a"_s} << saved << u"write"_s;
}

// Every request for memory that Open, Undo, a help document or a save makes is refused in turn:
// each refusal ends the command with the window and the files as they were, and says why.
void tst_Faults::outOfMemoryLosesNothing()
{
    QFETCH(QString, command);
    QFETCH(bool, readme);
    QFETCH(bool, hardlinks);
    QFETCH(QStringList, answers);
    QFETCH(QString, success);
    QFETCH(QString, verb);

    const auto prepare = [&] {
        auto scene = std::make_unique<Scene>(readme, hardlinks);
        if (answers.contains(u"%large"_s))
            put(scene->dir.filePath(u"large.txt"_s), QByteArray("a line\n").repeated(300000));
        return ready(std::move(scene), answers);
    };
    const auto runcommand = [&](Run &run) { editorcommands.at(command)(run.scene->f.editor); };
    const auto check = [&](const Run &run, int number, const QByteArray &context) {
        const EditorFixture &f = run.scene->f;
        QVERIFY(number > 0 || run.succeeded(success));
        if (number == 0)
            return;
        QVERIFY2(snapshot(f, run.scene->dir.path()) == run.before, context);
        QVERIFY2(folderentries(cache.keptcopies()).empty(), context);
        const QStringList errors = f.prompts.shown.filter(u"error: "_s);
        if (verb.isEmpty()) {
            QVERIFY2(errors.isEmpty(), context);  // help that cannot be shown says so on standard error
            return;
        }
        QVERIFY2(errors.size() == 1, context);
        const QString expected = u"error: Cannot %1 '%2': there is not enough memory"_s.arg(verb, run.target);
        QVERIFY2(errors.first().startsWith(expected), qPrintable(errors.first()));
    };
    FaultInjection faults;
    QVERIFY(faults.sweep(prepare, runcommand, check, FaultInjection::ismemory) > 0);
}

QTEST_MAIN(tst_Faults)
#include "tst_faults.moc"
