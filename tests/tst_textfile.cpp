// How documents are read and written: decoding, line ends, the final line feed, and saves that
// leave the old file intact when they fail.
#include "scratchfiles.h"
#include "textfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Goes by the effective user, which is what decides whether root's exemption from permission
// checks applies. Tests that need a refusal skip for root, and the one that gives a file away
// skips for others.
bool isroot()
{
    return ::geteuid() == 0;
}

}  // namespace

// Drives TextFile::read and TextFile::write on real files in temporary folders and compares bytes,
// inodes, modes and folder listings afterwards. An empty error string means success for both
// calls. Listings include hidden files, so a working file left behind by a save makes the test
// fail. Where no encoding is passed, the locale's is used.
class tst_TextFile : public QObject
{
    Q_OBJECT

private slots:
    void readsText_data();
    void readsText();
    void refusesInvalidBytes_data();
    void refusesInvalidBytes();
    void reportsSystemErrorsOnRead();
    void refusesUnreadableFile();
    void readsAndWritesLatin9();
    void refusesCharactersTheEncodingLacks_data();
    void refusesCharactersTheEncodingLacks();
    void localeEncodingFollowsTheLocale();

    void writesOneFinalLineFeed_data();
    void writesOneFinalLineFeed();
    void openThenSaveGivesBackTheSameBytes_data();
    void openThenSaveGivesBackTheSameBytes();
    void saveKeepsPermissionBits();
    void newFileFollowsTheUmask();
    void saveThroughSymlinkKeepsTheLink();
    void saveReachesEveryHardLink();
    void saveKeepsOwnerAndGroup();
    void ownerThatCannotBeGivenMeansWritingInPlace();
    void failedSaveKeepsOldFile_data();
    void failedSaveKeepsOldFile();
    void writesInPlaceWhenTheFolderIsReadOnly();
    void writeCutShortKeepsOldFile();
    void fullDeviceIsReported();
};

void tst_TextFile::readsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("LF") << QByteArray("a\nb\n") << u"a\nb\n"_s;
    QTest::newRow("CR LF pairs") << QByteArray("a\r\nb\r\n") << u"a\nb\n"_s;
    QTest::newRow("lone CR, no final") << QByteArray("a\rb") << u"a\nb"_s;
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\rc\nd") << u"a\nb\nc\nd"_s;
    // The first CR stands alone and the second pairs with the LF, so three bytes make two line
    // ends, not one or three.
    QTest::newRow("CR before CR LF") << QByteArray("a\r\r\nb") << u"a\n\nb"_s;
    QTest::newRow("LF then CR") << QByteArray("a\n\rb") << u"a\n\nb"_s;
    QTest::newRow("no final line end") << QByteArray("abc") << u"abc"_s;
    QTest::newRow("empty file") << QByteArray("") << QString();
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n\n\r") << u"\n\n\n\n"_s;
    // The length is given because a QByteArray made from a plain C string stops at the first NUL.
    QTest::newRow("NUL bytes kept") << QByteArray("a\0b\n", 4) << QString(u"a\0b\n"_s);
    // The literal is split because a hex escape takes in as many hex digits as follow, and "abc"
    // would be read as part of it. The mark stays in the text as U+FEFF, so a save can write it
    // back.
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF" "abc") << u"\uFEFFabc"_s;
    QTest::newRow("multi-byte and astral") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80") << u"café € 😀"_s;
}

void tst_TextFile::readsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const TextFile::Read read = TextFile::read(put(dir.filePath(u"a.txt"_s), bytes), "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.text, text);
}

void tst_TextFile::refusesInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("where");
    QTest::newRow("invalid first byte") << QByteArray("\xFF" "abc") << u"byte 0xff at line 1, column 1 (byte offset 0)"_s;
    // The byte named is the lead byte that lacks its continuation, not the space that shows the
    // lack: "ab", LF and "cd" take offsets 0 to 4, so 0xC3 is at 5.
    QTest::newRow("cut sequence in the middle")
        << QByteArray("ab\ncd\xC3 e\n") << u"byte 0xc3 at line 2, column 3 (byte offset 5)"_s;
    // Two bytes of a three-byte character are there. The error points at the first of them, offset
    // 3, and not at the end of the file.
    QTest::newRow("cut sequence at the end") << QByteArray("abc\xE2\x82") << u"byte 0xe2 at line 1, column 4 (byte offset 3)"_s;
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << u"byte 0xc0 at line 1, column 2 (byte offset 1)"_s;
    QTest::newRow("encoded surrogate after CR LF")
        << QByteArray("x\r\ny\xED\xA0\x80") << u"byte 0xed at line 2, column 2 (byte offset 4)"_s;
    // Columns count characters, not bytes: é takes offsets 0 and 1, so the bad byte is in column 2
    // at offset 2.
    QTest::newRow("after a multi-byte character") << QByteArray("\xC3\xA9\xFF") << u"byte 0xff at line 1, column 2 (byte offset 2)"_s;
    // Each lone CR starts a new line in the count, as it does in the text, so a position in the
    // message matches what an editor would show.
    QTest::newRow("after lone CR lines") << QByteArray("a\rb\rc\x80") << u"byte 0x80 at line 3, column 2 (byte offset 5)"_s;
}

void tst_TextFile::refusesInvalidBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, where);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"bad.txt"_s), bytes);
    const TextFile::Read read = TextFile::read(path, "UTF-8");
    QVERIFY(!read.ok());
    // Nothing of the valid part is handed out, so a caller cannot mistake the beginning of a file
    // for the whole.
    QVERIFY(read.text.isEmpty());
    QCOMPARE(read.error, u"Cannot read '%1': invalid UTF-8 %2"_s.arg(path, where));
}

void tst_TextFile::reportsSystemErrorsOnRead()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.txt"_s);
    // System errors read as errno number, system text and quoted path. The save tests below expect
    // the same form from write().
    QCOMPARE(TextFile::read(missing).error, u"[Errno 2] No such file or directory: '%1'"_s.arg(missing));
    QCOMPARE(TextFile::read(dir.path()).error, u"[Errno 21] Is a directory: '%1'"_s.arg(dir.path()));
}

void tst_TextFile::refusesUnreadableFile()
{
    if (isroot())
        QSKIP("root reads files without read permission; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"secret.txt"_s), "x\n");
    // Only the write bit is left, so opening for reading fails. The temporary folder can still be
    // removed, since deleting a file needs permission on its folder and not on the file.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QCOMPARE(TextFile::read(path).error, u"[Errno 13] Permission denied: '%1'"_s.arg(path));
}

void tst_TextFile::readsAndWritesLatin9()
{
    QTemporaryDir dir;
    // Byte 0xA4 tells this encoding from ISO-8859-1: it is the euro sign here and the general
    // currency sign there.
    const QString path = put(dir.filePath(u"latin9.txt"_s), "caf\xE9 \xA4\r\n");
    const TextFile::Read read = TextFile::read(path, "ISO-8859-15");
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(read.text, u"café €\n"_s);
    // Saving over the CR LF file leaves plain LF: ÿ, space and euro become FF 20 A4, and the
    // missing final line feed is added.
    QCOMPARE(TextFile::write(path, u"ÿ €"_s, "ISO-8859-15"), QString());
    QCOMPARE(readbytes(path), QByteArray("\xFF \xA4\n"));
}

void tst_TextFile::refusesCharactersTheEncodingLacks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("what");
    QTest::newRow("CJK in Latin-9") << u"ok\nab中"_s << QByteArray("ISO-8859-15")
                                   << u"the character U+4E2D at line 2, column 3 cannot be written in ISO-8859-15"_s;
    // A QString may hold half of a surrogate pair, but UTF-8 has no form for it. The save must
    // refuse rather than put a replacement character in the file.
    QTest::newRow("lone surrogate in UTF-8") << u"x"_s + QChar(0xD800) << QByteArray("UTF-8")
                                             << u"the character U+D800 at line 1, column 2 cannot be written in UTF-8"_s;
}

void tst_TextFile::refusesCharactersTheEncodingLacks()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"keep.txt"_s), "old\n");
    QCOMPARE(TextFile::write(path, text, encoding), u"Cannot write '%1': %2"_s.arg(path, what));
    // The text has a part that could be encoded, yet the old bytes are all there: the refusal must
    // come before the target is changed.
    QCOMPARE(readbytes(path), QByteArray("old\n"));
}

// Run twice by CTest: in the ordinary locale, and in an ISO-8859-15 locale built for the test.
void tst_TextFile::localeEncodingFollowsTheLocale()
{
    const QByteArray expected = qgetenv("EXPECTED_LOCALE_ENCODING");
    if (expected.isEmpty())
        QSKIP("EXPECTED_LOCALE_ENCODING is not set");
    QCOMPARE(TextFile::localeencoding(), expected);
    QTemporaryDir dir;
    // The same é is stored as two bytes or as one, depending on the encoding this run expects, so
    // reading without naming an encoding must pick the right one.
    const QString path = put(dir.filePath(u"e.txt"_s), expected == "UTF-8" ? "\xC3\xA9\n" : "\xE9\n");
    QCOMPARE(TextFile::read(path).text, u"é\n"_s);
}

// A line feed is added only when the text does not end in one, and none is taken away: "a" with
// two line feeds keeps both. Empty text gives a file of one byte, the same as a text of one line
// feed.
void tst_TextFile::writesOneFinalLineFeed_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no final LF gets one") << u"a\nb"_s << QByteArray("a\nb\n");
    QTest::newRow("final LF stays single") << u"a\nb\n"_s << QByteArray("a\nb\n");
    QTest::newRow("empty text") << QString() << QByteArray("\n");
    QTest::newRow("only a line feed") << u"\n"_s << QByteArray("\n");
    QTest::newRow("empty last lines kept") << u"a\n\n"_s << QByteArray("a\n\n");
    QTest::newRow("non-ASCII") << u"é€😀"_s << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");
}

void tst_TextFile::writesOneFinalLineFeed()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    QCOMPARE(TextFile::write(path, text, "UTF-8"), QString());
    QCOMPARE(readbytes(path), bytes);
}

// The rows hold no CR and end in a line feed, because reading turns CR into LF and writing adds a
// missing final LF. Within those limits the bytes must come back unchanged.
void tst_TextFile::openThenSaveGivesBackTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain lines") << QByteArray("one\ntwo\n");
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0" "b\n");
    QTest::newRow("line separator U+2028") << QByteArray("a\xE2\x80\xA8" "b\n");
    QTest::newRow("beyond the BMP") << QByteArray("\xF0\x9F\x98\x80 \xF0\x90\x8D\x88\n");
    QTest::newRow("combining marks") << QByteArray("e\xCC\x81 a\xCC\x8A\n");
    QTest::newRow("right-to-left") << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx\n");
    QTest::newRow("NUL") << QByteArray("a\0b\n", 4);
}

void tst_TextFile::openThenSaveGivesBackTheSameBytes()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"same.txt"_s), bytes);
    const TextFile::Read read = TextFile::read(path, "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error));
    QCOMPARE(TextFile::write(path, read.text, "UTF-8"), QString());
    QCOMPARE(readbytes(path), bytes);
}

void tst_TextFile::saveKeepsPermissionBits()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"script.py"_s), "old\n");
    // The mode is set explicitly, as the one a new file gets depends on the umask of whoever runs
    // the tests.
    QVERIFY(::chmod(QFile::encodeName(path), 0750) == 0);
    QCOMPARE(TextFile::write(path, u"new"_s), QString());
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(path), &info) == 0);
    // st_mode also holds the file type. The mask 07777 leaves the permission bits with
    // set-user-ID, set-group-ID and sticky.
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
    QCOMPARE(readbytes(path), QByteArray("new\n"));
}

void tst_TextFile::newFileFollowsTheUmask()
{
    QTemporaryDir dir;
    // The umask belongs to the whole process, so it is put back before the first check, which may
    // leave the function early. A new file asks for 0666, and 0666 without 027 is 0640.
    const mode_t old = ::umask(027);
    const QString path = dir.filePath(u"fresh.txt"_s);
    const QString error = TextFile::write(path, u"x"_s);
    ::umask(old);
    QCOMPARE(error, QString());
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(path), &info) == 0);
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void tst_TextFile::saveThroughSymlinkKeepsTheLink()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"real"_s);
    const QString target = put(dir.filePath(u"real/target.txt"_s), "old\n");
    const QString link = dir.filePath(u"link.txt"_s);
    // The link's target is relative, so it has to be resolved from the link's folder and not from
    // the current directory.
    QVERIFY(QFile::link(u"real/target.txt"_s, link));
    QCOMPARE(TextFile::write(link, u"new"_s), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readbytes(target), QByteArray("new\n"));
    // Both folders are listed, since a working file could be left beside the link or beside its
    // target.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"link.txt"_s, u"real"_s}));
    QCOMPARE(QDir(dir.filePath(u"real"_s)).entryList(QDir::Files | QDir::Hidden), QStringList(u"target.txt"_s));
}

// Replacing the file by renaming a new one over it would leave the other name with the old text.
// The unchanged inode and the link count of 2 show that the file was written in place.
void tst_TextFile::saveReachesEveryHardLink()
{
    QTemporaryDir dir;
    const QString first = put(dir.filePath(u"first.txt"_s), "old\n");
    const QString second = dir.filePath(u"second.txt"_s);
    QVERIFY(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()) == 0);
    QCOMPARE(TextFile::write(second, u"new"_s), QString());
    QCOMPARE(readbytes(first), QByteArray("new\n"));
    QCOMPARE(statof(first).st_ino, statof(second).st_ino);
    QCOMPARE(statof(first).st_nlink, nlink_t(2));
}

void tst_TextFile::saveKeepsOwnerAndGroup()
{
    if (!isroot())
        QSKIP("only root may give a file to another owner");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"theirs.txt"_s), "old\n");
    QVERIFY(::chown(QFile::encodeName(path).constData(), 65534, 65534) == 0);
    // The mode is set after the owner because chown() may clear the set-ID bits. A save that gives
    // its new file an owner has the same order to keep.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 02640) == 0);
    const ino_t before = statof(path).st_ino;
    QCOMPARE(TextFile::write(path, u"new"_s), QString());
    const struct stat after = statof(path);
    QCOMPARE(after.st_uid, uid_t(65534));
    QCOMPARE(after.st_gid, gid_t(65534));
    QCOMPARE(after.st_mode & 07777, mode_t(02640));
    QVERIFY(after.st_ino != before);  // still replaced atomically
    QCOMPARE(readbytes(path), QByteArray("new\n"));
}

// as-nobody.sh leaves a file of root's, writable by all, in a folder writable by all.
void tst_TextFile::ownerThatCannotBeGivenMeansWritingInPlace()
{
    const QString path = qEnvironmentVariable("FOREIGN_FILE");
    if (path.isEmpty() || isroot())
        QSKIP("needs a writable file of another user's (the run as nobody has one)");
    const struct stat before = statof(path);
    // Without a foreign owner the test would pass whichever way the save was done.
    QVERIFY(before.st_uid != ::geteuid());
    QCOMPARE(TextFile::write(path, u"new"_s), QString());
    const struct stat after = statof(path);
    QCOMPARE(after.st_uid, before.st_uid);
    // A new file would belong to the user running the test. The same inode shows that the old file
    // was kept and only its contents were changed.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readbytes(path), QByteArray("new\n"));
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden), QStringList(QFileInfo(path).fileName()));
}

void tst_TextFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");            // what the save is aimed at, in the folder
    QTest::addColumn<bool>("readonlyfile");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder as target") << u"sub"_s << false << u"[Errno 21] Is a directory"_s;
    QTest::newRow("missing folder") << u"nowhere/a.txt"_s << false << u"[Errno 2] No such file or directory"_s;
    QTest::newRow("target without write permission") << u"old.txt"_s << true << u"[Errno 13] Permission denied"_s;
}

void tst_TextFile::failedSaveKeepsOldFile()
{
    QFETCH(QString, name);
    QFETCH(bool, readonlyfile);
    QFETCH(QString, reason);
    if (readonlyfile && isroot())
        QSKIP("root may write files without write permission; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"sub"_s);
    const QString old = put(dir.filePath(u"old.txt"_s), "old\n");
    // The folder stays writable, so a rename over the file would succeed despite the file's mode.
    // The save has to look at the permission of the file itself.
    if (readonlyfile)
        QVERIFY(QFile::setPermissions(old, QFileDevice::ReadOwner));
    const QString path = dir.filePath(name);
    QCOMPARE(TextFile::write(path, u"new"_s), u"%1: '%2'"_s.arg(reason, path));
    QCOMPARE(readbytes(old), QByteArray("old\n"));
    // No working file is left, and the missing folder "nowhere" has not been created.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"old.txt"_s, u"sub"_s}));
}

// With mode 0555 on the folder no new file can be made beside the old one, but the old one is
// still writable. The save must then fall back to writing into it.
void tst_TextFile::writesInPlaceWhenTheFolderIsReadOnly()
{
    if (isroot())
        QSKIP("root may create files in read-only folders; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"a.txt"_s), "old\n");
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0555) == 0);
    // The result is kept and the folder's mode put back before any check, so that the temporary
    // folder can be emptied even when a check fails.
    const QString error = TextFile::write(path, u"new"_s);
    ::chmod(QFile::encodeName(dir.path()), 0755);
    QCOMPARE(error, QString());
    QCOMPARE(readbytes(path), QByteArray("new\n"));
}

// A child process with a file size limit of a few bytes: its write stops part way with EFBIG.
void tst_TextFile::writeCutShortKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"old.txt"_s), "old\n");
    // Resource limits belong to a process, and a lowered hard limit cannot be raised again without
    // privilege, so a child takes them on.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // By default SIGXFSZ would kill the child. With the signal ignored, a write beyond the 16
        // bytes fails with EFBIG instead, and the 1000 characters are far more than that.
        const struct rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        // The child reports through its exit status and leaves with _exit(), which runs no
        // destructors. Otherwise it would remove the temporary folder the parent is about to check
        // and go on with the remaining tests.
        const QString error = TextFile::write(path, QString(1000, u'x'));
        ::_exit(error == u"[Errno 27] File too large: '%1'"_s.arg(path) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // The exit status has a meaning only if the child ended by itself and was not killed by a
    // signal.
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readbytes(path), QByteArray("old\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(u"old.txt"_s));
}

// Writes to /dev/full fail with ENOSPC, so the expected error also shows that the save reached the
// device itself.
void tst_TextFile::fullDeviceIsReported()
{
    if (!QFileInfo::exists(u"/dev/full"_s))
        QSKIP("this system has no /dev/full");
    QCOMPARE(TextFile::write(u"/dev/full"_s, u"text"_s), u"[Errno 28] No space left on device: '/dev/full'"_s);
}

// These tests need no widgets, so a core application is enough and they run without a display.
QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_textfile.moc"
