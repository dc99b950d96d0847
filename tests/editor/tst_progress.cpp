// Long Open, Undo and Save through the real window: a disk made slow through the system-call table
// (not a big file) makes the work long, and the progress dialog is found and answered as a user
// would, by Escape, its Cancel button or closing it, at several moments.
#include "editorfixture.h"
#include "scratchfiles.h"
#include "systemcalls.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Reads and writes of at most 64 KiB a call, each after a pause: 4 MiB take about 1.3 s.
class SlowDisk
{
public:
    SlowDisk()
    {
        SystemCalls::calls().read = [](int fd, void *buffer, size_t count) -> ssize_t {
            QThread::msleep(pause);
            return SystemCalls::real().read(fd, buffer, std::min(count, piece));
        };
        SystemCalls::calls().write = [](int fd, const void *buffer, size_t count) -> ssize_t {
            QThread::msleep(pause);
            return SystemCalls::real().write(fd, buffer, std::min(count, piece));
        };
    }
    ~SlowDisk() { SystemCalls::calls() = SystemCalls::real(); }
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

private:
    static constexpr unsigned long pause = 20;
    static constexpr size_t piece = 64 * 1024;
};

QProgressDialog *progressdialog()
{
    return qobject_cast<QProgressDialog *>(QApplication::activeModalWidget());
}

// What the dialog looked like each time the test saw it, and the answer given at a chosen sighting.
struct Watcher
{
    QStringList labels;
    QList<int> values;
    QList<bool> cancellable;
    int answerat = -1;  // the sighting (from 0) at which to answer; -1: never
    QString answerwhen;  // or the first sighting whose label holds this
    std::function<void(QProgressDialog *)> answer;
    bool answered = false;
    QTimer timer;

    Watcher() : Watcher(-1, {}) {}
    // Answers at the sighting numbered sighting.
    Watcher(int sighting, std::function<void(QProgressDialog *)> given)
        : answerat(sighting)
        , answer(std::move(given))
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
    }

    void look()
    {
        QProgressDialog *dialog = progressdialog();
        if (!dialog)
            return;
        const bool seen = !labels.isEmpty() && labels.last() == dialog->labelText() && values.last() == dialog->value();
        if (seen)
            return;
        labels << dialog->labelText();
        values << dialog->value();
        cancellable << (dialog->findChild<QPushButton *>() != nullptr);
        const bool now = answerwhen.isEmpty() ? labels.size() - 1 == answerat
                                              : labels.last().contains(answerwhen) && !answered;
        if (now) {
            answered = true;
            answer(dialog);
        }
    }
};

QByteArray bigtext()
{
    return QByteArray("a line of the log that is long enough to matter\n").repeated(4 * 1024 * 1024 / 48);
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

}  // namespace

Q_DECLARE_METATYPE(Answer)

class tst_Progress : public QObject
{
    Q_OBJECT

private slots:
    void shortWorkShowsNothing();
    void longOpenShowsItsProgress();
    void stoppedOpenChangesNothing_data();
    void stoppedOpenChangesNothing();
    void stoppedUndoKeepsTheText_data();
    void stoppedUndoKeepsTheText();
    void stoppedSaveLeavesTheFolderAsItWas_data();
    void stoppedSaveLeavesTheFolderAsItWas();
    void stoppedInPlaceSaveLeavesTheFileAsItWas_data();
    void stoppedInPlaceSaveLeavesTheFileAsItWas();
    void savePastItsLastSafeMomentCannotBeStopped();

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
    const SlowDisk slow;
    Watcher watcher;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.editor.savefile();
    fixture.editor.undo();
    QCoreApplication::processEvents();
    QVERIFY(watcher.labels.isEmpty());
    QCOMPARE(fixture.root.findChildren<QProgressDialog *>().size(), 0);
    QCOMPARE(fixture.status(), u"Undone Successfully | %1"_s.arg(path));
}

void tst_Progress::longOpenShowsItsProgress()
{
    QTemporaryDir dir;
    const QByteArray text = bigtext();
    const QString path = put(dir.filePath(u"long.log"_s), text);
    EditorFixture fixture;
    const SlowDisk slow;
    Watcher watcher;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    QCOMPARE(fixture.text().toUtf8(), text);
    QCOMPARE(fixture.status(), u"Opened Successfully | %1"_s.arg(path));
    QVERIFY2(watcher.labels.size() >= 3, qPrintable(watcher.labels.join(u" / "_s)));
    QVERIFY2(watcher.labels.first().startsWith(u"Opening 'long.log'\nRead: "_s), qPrintable(watcher.labels.first()));
    QVERIFY(watcher.labels.first().contains(u" of 4"_s));
    QVERIFY(std::is_sorted(watcher.values.begin(), watcher.values.end()));
    QVERIFY(!watcher.cancellable.contains(false));
    QVERIFY(!progressdialog());
    QCOMPARE(fixture.prompts.shown, QStringList{u"open"_s});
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

    const SlowDisk slow;
    Watcher watcher(sighting, answer);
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
    QVERIFY(!progressdialog());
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

    const SlowDisk slow;
    Watcher watcher(sighting, answer);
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

    const SlowDisk slow;
    Watcher watcher(sighting, answer);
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
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other name"_s)).constData()) == 0);
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    fixture.settext(u"the new text"_s);

    const SlowDisk slow;
    Watcher watcher;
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
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other name"_s)).constData()) == 0);
    EditorFixture fixture;
    fixture.prompts.answers << path;
    fixture.editor.openfile();
    const QByteArray text = bigtext();
    fixture.settext(QString::fromUtf8(text));

    const SlowDisk slow;
    Watcher watcher;
    watcher.answerwhen = u"\nWritten: "_s;
    watcher.answer = [](QProgressDialog *dialog) {
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->close();
    };
    fixture.editor.savefile();

    QVERIFY2(watcher.answered, qPrintable(watcher.labels.join(u" / "_s)));
    const qsizetype writing = watcher.labels.indexOf(QRegularExpression(u".*\nWritten: .*"_s, QRegularExpression::DotMatchesEverythingOption));
    QVERIFY(writing >= 0);
    QVERIFY(!watcher.cancellable.mid(writing).contains(true));
    QCOMPARE(readbytes(path), text);
    QCOMPARE(readbytes(dir.filePath(u"other name"_s)), text);
    QCOMPARE(fixture.status(), u"Saved Successfully | %1"_s.arg(path));
}

QTEST_MAIN(tst_Progress)
#include "tst_progress.moc"
