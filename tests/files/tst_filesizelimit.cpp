// Saves under a file-size limit (ulimit -f, prlimit --fsize) that the new text passes: each way a
// file is saved fails with an error, and the old file stays as it was, byte for byte.
#include "childprocess.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_FileSizeLimit : public QObject
{
    Q_OBJECT

private slots:
    void savePastTheLimitKeepsTheOldFile_data();
    void savePastTheLimitKeepsTheOldFile();

private:
    ScratchCache cache;  // where saves in place may keep a copy of the old text
};

void tst_FileSizeLimit::savePastTheLimitKeepsTheOldFile_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("linked");  // a second hard link, so that the file is written in place
    QTest::newRow("new file") << false << false;
    QTest::newRow("existing file, replaced") << true << false;
    QTest::newRow("existing file with a second link, written in place") << true << true;
}

// A child process with a limit of 64 KiB saves 1 MiB over a file of a few bytes. It ignores
// SIGXFSZ as the editor does from the start, so that the write past the limit fails with EFBIG.
void tst_FileSizeLimit::savePastTheLimitKeepsTheOldFile()
{
    QFETCH(bool, existing);
    QFETCH(bool, linked);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.txt"_s);
    const QString link = dir.filePath(u"link.txt"_s);
    const QByteArray old = "the old text\n";
    if (existing)
        put(path, old);
    if (linked)
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) == 0);
    const QStringList before = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);

    const Ended ended = inchild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit
        {
            64 * 1024, 64 * 1024
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        return TextFile::write(path, QByteArray(1024 * 1024, 'x'), "UTF-8").toUtf8();
    });
    QVERIFY2(ended.exited(), ended.how().constData());
    const QString error = QString::fromUtf8(ended.said);
    QVERIFY2(error.contains(path), qPrintable(error));

    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    if (existing)
        QCOMPARE(readbytes(path), old);
    if (linked)
        QCOMPARE(statof(link).st_ino, statof(path).st_ino);
    QCOMPARE(TextFile::keptcopies(path), QStringList());
}

QTEST_GUILESS_MAIN(tst_FileSizeLimit)
#include "tst_filesizelimit.moc"
