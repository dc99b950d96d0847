// Whatever system call fails, reading and saving lose nothing: each save route and a read are run
// again and again, with one more of their calls failing each time, and the user's file, its folder
// and the message are checked after every run. Memory that runs out is one of those calls.
#include "faultinjection.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_FileFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void saveLosesNothing_data();
    void saveLosesNothing();
    void inPlaceSaveThatCannotPutTheOldTextBackSaysSo();
    void inPlaceSaveWithNowhereToKeepACopyLeavesTheFile();
    void readLosesNothing();

private:
    ScratchCache cache;
};

// The locale's encoding must be the one the suite set, not a silent fallback to UTF-8.
void tst_FileFaults::initTestCase()
{
    QCOMPARE(TextFile::localeencoding(), qgetenv("EXPECTED_LOCALE_ENCODING"));
}

void tst_FileFaults::saveLosesNothing_data()
{
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("hardlinked");
    QTest::addColumn<QByteArray>("steering");  // a call that always fails, to take another route
    QTest::addColumn<int>("steeringerror");
    QTest::addColumn<bool>("inplace");
    QTest::addColumn<bool>("abandoned");  // a temporary file that a killed save left in the folder
    QTest::addColumn<QByteArray>("text");

    const QByteArray text = "new text";  // shorter than the old one
    const QByteArray longer = "new text, longer than the old one";
    QTest::newRow("new file") << false << false << QByteArray() << 0 << false << false << text;
    QTest::newRow("replaced file") << true << false << QByteArray() << 0 << false << false << text;
    QTest::newRow("replaced file, beside what a killed save left")
        << true << false << QByteArray() << 0 << false << true << text;
    QTest::newRow("hard-linked file") << true << true << QByteArray() << 0 << true << false << text;
    QTest::newRow("hard-linked file, longer text") << true << true << QByteArray() << 0 << true << false << longer;
    QTest::newRow("hard-linked file, beside what a killed save left")
        << true << true << QByteArray() << 0 << true << true << text;
    // The bytes past the old end are then written first.
    QTest::newRow("hard-linked file, no room reserved")
        << true << true << "fallocate"_ba << EOPNOTSUPP << true << false << longer;
    QTest::newRow("hard-linked file, no room reserved, shorter text")
        << true << true << "fallocate"_ba << EOPNOTSUPP << true << false << text;
    // The copy of the old text then goes to the cache folder.
    QTest::newRow("folder that takes no new file") << true << false << "openat"_ba << EACCES << true << false << text;
    QTest::newRow("owner that cannot be given away") << true << false << "fchown"_ba << EPERM << true << false << text;
    QTest::newRow("sticky folder") << true << false << "renameat"_ba << EPERM << true << false << text;
}

void tst_FileFaults::saveLosesNothing()
{
    QFETCH(bool, exists);
    QFETCH(bool, hardlinked);
    QFETCH(QByteArray, steering);
    QFETCH(int, steeringerror);
    QFETCH(bool, inplace);
    QFETCH(bool, abandoned);
    QFETCH(QByteArray, text);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.txt"_s);
    const QString link = dir.filePath(u"other name.txt"_s);
    const QString leftover = u".notes.txt.quorrel-save-Ab3dE9Ab3dE9"_s;
    const QByteArray old = "old text\nsecond line\n";
    // The calls of the cleaning, whose failure leaves the leftover there and fails nothing.
    const QByteArrayList cleaning = {"openat", "fdopendir", "readdir", "flock", "fstat", "fstatat", "unlinkat"};
    struct Run
    {
        std::map<QString, QByteArray> original;
        ino_t before = 0;
        QString error;
    };
    const auto prepare = [&] {
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        if (exists)
            put(path, old);
        if (hardlinked)
            hardlink(path, link);
        if (abandoned)
            put(dir.filePath(leftover), "part of a new te");
        return Run{folderentries(dir.path()), inplace ? statof(path).st_ino : 0, {}};
    };
    const auto save = [&](Run &run) { run.error = TextFile::write(path, text); };

    FaultInjection faults;
    if (!steering.isEmpty())
        faults.always(steering, steeringerror, QFile::encodeName(dir.path()));
    const auto first = [&](const Run &run) {
        QCOMPARE(run.error, QString());
        QCOMPARE(readbytes(path), text + '\n');
        QVERIFY(!QFileInfo::exists(dir.filePath(leftover)));
        if (inplace)
            QCOMPARE(statof(path).st_ino, run.before);
    };
    const auto check = [&](const Run &run, int number, const QByteArray &context) {
        if (number == 0)
            return first(run);
        const QString &error = run.error;
        std::map<QString, QByteArray> cleaned = run.original;
        cleaned.erase(leftover);
        if (error.isEmpty()) {
            QVERIFY2(readbytes(path) == text + '\n', context);
            QVERIFY2(!QFileInfo::exists(dir.filePath(leftover)) || cleaning.contains(faults.call(number)), context);
        } else {
            QVERIFY2(error.contains(u"'%1'"_s.arg(path)), qPrintable(error));
            if (FaultInjection::ismemory(faults.call(number)))
                QVERIFY2(error.startsWith(u"Cannot write '%1': there is not enough memory"_s.arg(path)),
                         qPrintable(error));
            else
                QVERIFY2(error.contains(u"[Errno %1]"_s.arg(EIO)), qPrintable(error));
            // Only what a killed save left may be gone; a folder that could not be synced after the
            // rename holds the new text, and the save says it may not last.
            std::map<QString, QByteArray> now = folderentries(dir.path());
            if (error.contains(u"its folder could not be synced"_s)) {
                QVERIFY2(faults.call(number) == "fsync", context);
                QVERIFY2(now[QFileInfo(path).fileName()] == text + '\n', context);
                if (exists)
                    now[QFileInfo(path).fileName()] = old;
                else
                    now.erase(QFileInfo(path).fileName());
            }
            QVERIFY2(now == run.original || now == cleaned, context);
        }
        // A copy outlives the save only when its own removal was the call that failed.
        if (faults.call(number) != "unlinkat")
            QVERIFY2(folderentries(cache.keptcopies()).empty(), context);
        QDir(cache.keptcopies()).removeRecursively();
        if (hardlinked)
            QVERIFY2(readbytes(link) == readbytes(path), context);
    };
    faults.sweep(prepare, save, check);
}

// The disk refuses every write after the copy of the old text: the old text cannot go back
// either, and the message must not pretend that the file is as it was, and says where the copy is.
void tst_FileFaults::inPlaceSaveThatCannotPutTheOldTextBackSaysSo()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "old text\n");
    const QString link = dir.filePath(u"other name.txt"_s);
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0);
    FaultInjection faults;
    faults.from("write", 2, ENOSPC);
    const QString error = TextFile::write(path, "new text");
    const QString message
        = u"[Errno 28] No space left on device: '%1'; the old text could not be written back, so the "
          u"file may be incomplete; its old text is kept in '%2/.notes.txt.quorrel-kept-"_s.arg(path, dir.path());
    QVERIFY2(error.startsWith(message), qPrintable(error));
    const QString copy = error.section(u"kept in '"_s, 1).chopped(1);
    QCOMPARE(readbytes(copy), "old text\n"_ba);
}

// A folder that takes no new file, and no cache folder either: the only copy is not written over.
void tst_FileFaults::inPlaceSaveWithNowhereToKeepACopyLeavesTheFile()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "old text\n");
    FaultInjection faults;
    faults.always("openat", EACCES);
    const QString error = TextFile::write(path, "new text");
    QCOMPARE(error,
             u"Cannot write '%1': no copy of its old text could be kept while it is written over "
             u"([Errno 13] Permission denied: '%2/quorrel-editor'), so the file was left as it was"_s.arg(
                 path, cache.path()));
    QCOMPARE(readbytes(path), "old text\n"_ba);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(u"notes.txt"_s));
}

void tst_FileFaults::readLosesNothing()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "first\r\nsecond\n");
    FaultInjection faults;
    const auto prepare = [] { return TextFile::Decoded(); };
    const auto open = [&](TextFile::Decoded &read) { read = TextFile::read(path); };
    const auto check = [&](const TextFile::Decoded &read, int number, const QByteArray &context) {
        if (number == 0) {
            QCOMPARE(read.utf8(), "first\nsecond\n");
            return;
        }
        const QString expected = FaultInjection::ismemory(faults.call(number))
            ? u"Cannot read '%1': there is not enough memory for its 14 bytes"_s.arg(path)
            : u"[Errno 5] Input/output error: '%1'"_s.arg(path);
        if (read.ok())
            QVERIFY2(read.utf8() == "first\nsecond\n", context);
        else
            QVERIFY2(read.utf8().isEmpty() && read.error() == expected, qPrintable(read.error()));
    };
    faults.sweep(prepare, open, check);
}

QTEST_GUILESS_MAIN(tst_FileFaults)
#include "tst_filefaults.moc"
