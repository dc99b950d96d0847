// How documents are read and written: decoding, line ends, the final line feed, and saves that
// leave the old file intact when they fail.
#include "files/textfile.h"
#include "residentmemory.h"
#include "scratchfiles.h"

#include "document/textbuffer.h"
#include "files/reading.h"
#include "files/systemcalls.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The rights checks of the kernel do not hold root back, so the tests that need a refused read,
// write or new file skip when this is true. saveKeepsOwnerAndGroup needs it the other way round,
// since only root may give a file away.
bool isroot()
{
    return ::geteuid() == 0;
}

QByteArray bytesof(const TextFile::Decoded &read)
{
    return read.utf8();
}

// A line of sixteen bytes: the width of the fast path's step, so that rows can put a byte on a seam.
const QByteArray sixteen = "0123456789abcde\n";

// Lines of ASCII with a character of two, three and four bytes in each, about size bytes long.
QByteArray lines(qsizetype size, char letter)
{
    // One line is 74 bytes: 40 letters, 13 bytes of spaces and non-ASCII characters, 20 letters
    // and the line feed. As 74 is no multiple of 16, the multi-byte characters fall at changing
    // places within a sixteen-byte step.
    const QByteArray line
        = QByteArray(40, letter) + " \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 " + QByteArray(20, letter) + "\n";
    // The added line makes the result a little longer than size, never shorter: for 1 << 20 the
    // division gives 14169, so 14170 lines or 1048580 bytes come back. The text ends in a line
    // feed, which lets a save write it unchanged.
    return line.repeated(size / line.size() + 1);
}

// What a row's name stands for, made at path: "pipe" a FIFO, "socket" a socket bound there for as
// long as this lives, "link" a symbolic link to /dev/null; any other name is left as it is.
class SpecialFile
{
public:
    // make() uses listener, so listener has to be initialised before made. Members are initialised
    // in the order of their declaration, not of this list; swapping the two declarations below
    // would bind a descriptor that does not exist yet.
    SpecialFile(const QString &name, const QString &path)
        : made(make(name, path))
    {}
    // Closing the descriptor does not remove the socket's name from the folder; that goes with the
    // temporary folder. Copying is deleted below because two objects would close the same
    // descriptor.
    ~SpecialFile() { ::close(listener); }
    SpecialFile(const SpecialFile &) = delete;
    SpecialFile &operator=(const SpecialFile &) = delete;

    // false when it could not be made, or the path is too long for a socket's address
    bool ismade() const { return made; }

private:
    bool make(const QString &name, const QString &path) const
    {
        const QByteArray native = QFile::encodeName(path);
        if (name == u"pipe"_s)
            return ::mkfifo(native.constData(), 0600) == 0;
        if (name == u"link"_s)
            return QFile::link(u"/dev/null"_s, path);
        if (name != u"socket"_s)
            return true;
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // With >= at least one byte of the zeroed sun_path stays behind the name and ends it. A
        // name that fills the array exactly is refused, as it would have no room for that zero.
        if (size_t(native.size()) >= sizeof address.sun_path)
            return false;
        std::copy(native.begin(), native.end(), address.sun_path);
        // Binding alone creates the socket's name in the folder. Nothing listens on it, as the
        // tests only need a path whose type is a socket.
        return ::bind(listener, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }

    // Opened for each name, used only for "socket". It must stay declared above made, whose
    // initialiser binds it.
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    const bool made;
};

// Saves bytes to path in a child process, SIGKILLed after delay microseconds (never, when
// negative); true when it was killed before it finished.
bool killedsave(const QString &path, const QByteArray &bytes, qint64 delay)
{
    // The save runs in a process of its own because SIGKILL gives it no chance to clean up, which
    // is the state the callers want to look at. Killing a thread or returning early would still
    // run destructors.
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("cannot fork");
    // _exit ends the child without running the destructors and exit handlers it inherited. A
    // normal return would let the child's copy of QTemporaryDir delete the folder that the parent
    // is still using.
    if (child == 0)
        ::_exit(TextFile::write(path, bytes, "UTF-8").isEmpty() ? 0 : 1);
    // A save may finish before the signal is sent. The child then stays a zombie until waitpid
    // below, so its process number cannot have gone to another process and the signal does
    // nothing.
    if (delay >= 0) {
        ::usleep(useconds_t(delay));
        ::kill(child, SIGKILL);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child that ended by itself must have saved without an error; status 1 means that write()
    // returned a message. That stops the whole run, as the callers could not tell it from a kill
    // that came too late.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        qFatal("a save that was not killed failed");
    // False covers both a save without a kill and one that won the race against it; callers count
    // only the true results as kills.
    return WIFSIGNALED(status);
}

// The hidden files a save leaves beside path when it is killed: temporary files and kept copies.
QStringList leftovers(const QString &path)
{
    const QFileInfo info(path);
    // For "large.txt" the pattern is ".large.txt.*". QDir::Hidden is needed because the names
    // start with a dot and would otherwise not be listed.
    return QDir(info.path()).entryList({u"."_s + info.fileName() + u".*"_s}, QDir::Files | QDir::Hidden);
}

bool istemporary(const QString &name)
{
    // Tells a save's temporary file from a kept copy, which has "quorrel-kept-" in the same place
    // of its name.
    return name.contains(u".quorrel-save-"_s);
}

// Starts saving bytes to path in a child process and stops it with SIGSTOP once found() holds,
// looking as often as it can; returns the child, or -1 when the save ended before that.
template<typename Found>
pid_t stoppedsave(const QString &path, const QByteArray &bytes, Found found)
{
    // Parent and child share only the file system, so found() has to recognise the wanted moment
    // from the files that the save leaves visible.
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("cannot fork");
    if (child == 0)
        ::_exit(TextFile::write(path, bytes, "UTF-8").isEmpty() ? 0 : 1);
    for (;;) {
        // Asked before waitpid, so that a state that has just come about is not missed when the
        // child ends right after it. The child has not been reaped at this point, so the process
        // number is still its own.
        if (found()) {
            ::kill(child, SIGSTOP);
            return child;
        }
        int status = 0;
        // WNOHANG gives 0 while the child runs, and the loop looks again without a pause. Once the
        // child's number comes back it has been reaped and must not be signalled any more, hence
        // -1 instead of the number.
        if (::waitpid(child, &status, WNOHANG) == child)
            return -1;
    }
}

// Ends a stopped save: lets it go on (true: then it must succeed) or kills it.
void endsave(pid_t child, bool finish)
{
    ::kill(child, finish ? SIGCONT : SIGKILL);
    // SIGKILL also ends a stopped process, so no SIGCONT has to come first. Without WUNTRACED,
    // waitpid reports only the end of the child and not the earlier stop.
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only for a save that was let go on. A killed one has no exit status, and what it
    // left on the disk is for the caller to judge.
    if (finish && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
        qFatal("a save that was let go on failed");
}

}  // namespace

// Drives TextFile::read, decode, write and keptcopies against real files in a temporary folder per
// test, and compares bytes, messages, file attributes and the names left in the folder. Slots
// ending in _data give the rows for the slot named before the suffix. Saves that must die or run
// under a limit happen in forked children. Tests that need other answers from the system replace
// entries of SystemCalls::calls(), which outlives the test function, so they have to put
// SystemCalls::real() back before they end.
class tst_TextFile : public QObject
{
    Q_OBJECT

private slots:
    void readsText_data();
    void readsText();
    void refusesInvalidBytes_data();
    void refusesInvalidBytes();
    void reportsSystemErrorsOnRead();
    void refusesWhatCannotEnd_data();
    void refusesWhatCannotEnd();
    void readsPseudoFiles_data();
    void readsPseudoFiles();
    void pseudoFileThatNeverEndsStopsAtTheMemoryCheck();
    void refusesFileLargerThanADocument();
    void refusesFileTheMemoryCannotHold();
    void refusesExactlyWhatTheAvailableMemoryCannotHold_data();
    void refusesExactlyWhatTheAvailableMemoryCannotHold();
    void fileLargerThanFourGiBOpensEditsAndSaves();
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
    void refusesToWriteWhatIsNotARegularFile_data();
    void refusesToWriteWhatIsNotARegularFile();
    void inPlaceSaveLeavesNoCopyBehind();
    void killedAtomicSaveLeavesOldOrNewBytes();
    void killedInPlaceSaveKeepsTheOldBytes();
    void nextSaveRemovesOnlyAbandonedTemporaryFiles_data();
    void nextSaveRemovesOnlyAbandonedTemporaryFiles();
    void runningSaveKeepsItsTemporaryFile();
    void keptCopyOfAKilledSaveIsFound_data();
    void keptCopyOfAKilledSaveIsFound();

private:
    // Lives as long as the test object. Its keptcopies() is the folder where an in-place save puts
    // its copy of the old text when the file's own folder accepts no new files.
    ScratchCache cache;
};

// Each row pairs a file's bytes with the text they must become. CR LF and a lone CR turn into one
// line feed; all other bytes, NUL and the byte-order mark included, come through unchanged.
void tst_TextFile::readsText_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("LF") << QByteArray("a\nb\n") << QByteArray("a\nb\n");
    QTest::newRow("CR LF pairs") << QByteArray("a\r\nb\r\n") << QByteArray("a\nb\n");
    QTest::newRow("lone CR, no final") << QByteArray("a\rb") << QByteArray("a\nb");
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\rc\nd") << QByteArray("a\nb\nc\nd");
    // The first CR is followed by another CR, not by a line feed, so it is a line end of its own.
    // The second one pairs with the line feed, which makes two line ends from three bytes.
    QTest::newRow("CR before CR LF") << QByteArray("a\r\r\nb") << QByteArray("a\n\nb");
    // Only CR followed by LF is a pair. In this order the two bytes are two line ends.
    QTest::newRow("LF then CR") << QByteArray("a\n\rb") << QByteArray("a\n\nb");
    QTest::newRow("no final line end") << QByteArray("abc") << QByteArray("abc");
    // QByteArray compares empty and null as equal, so this row does not ask which of the two an
    // empty file gives.
    QTest::newRow("empty file") << QByteArray("") << QByteArray();
    // Two pairs, a line feed and a closing CR: six bytes, four line ends.
    QTest::newRow("only line ends") << QByteArray("\r\n\r\n\n\r") << QByteArray("\n\n\n\n");
    // The length is given because the constructor from a plain string would stop at the NUL and
    // leave only "a".
    QTest::newRow("NUL bytes kept") << QByteArray("a\0b\n", 4) << QByteArray("a\0b\n", 4);
    // The literal is split because a hex escape takes all the hex digits that follow it: "\xBFabc"
    // would be read as one escape that is too large for a char.
    QTest::newRow("byte-order mark kept") << QByteArray("\xEF\xBB\xBF"
                                                        "abc")
                                          << QByteArray("\xEF\xBB\xBF"
                                                        "abc");
    QTest::newRow("multi-byte and astral") << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80")
                                           << QByteArray("caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80");
    // The CR is at offset 15, the last byte of the first sixteen, and its line feed at offset 16.
    // A decoder that works in such steps has to look past the step's end before it decides on the
    // CR.
    QTest::newRow("CR LF split by the fast path's seam")
        << QByteArray("0123456789abcde\r\nxyz") << QByteArray("0123456789abcde\nxyz");
    QTest::newRow("lone CR last in a step") << QByteArray("0123456789abcde\rxyz") << QByteArray("0123456789abcde\nxyz");
    QTest::newRow("lone CR first in a step") << sixteen + "\rxyz" << sixteen + "\nxyz";
    // The CR at offset 17 has nothing behind it, so the look at the following byte must not go
    // past the end of the input.
    QTest::newRow("CR as the last byte") << QByteArray("0123456789abcdef0\r") << QByteArray("0123456789abcdef0\n");
    QTest::newRow("CR LF as the last bytes") << sixteen + sixteen + "\r\n" << sixteen + sixteen + "\n";
    // After the CR LF the text lies one byte lower than the bytes it comes from. The two whole
    // steps of ASCII, the two-byte character and the last step must all be moved by that one byte.
    QTest::newRow("text moved up over steps after a CR LF") << QByteArray("a\r\n") + sixteen + sixteen + "\xC3\xA9"
            + sixteen << QByteArray("a\n") + sixteen + sixteen + "\xC3\xA9" + sixteen;
    // The character takes offsets 13 to 16, so its last byte belongs to the next step of sixteen.
    QTest::newRow("four-byte character across a seam")
        << QByteArray("0123456789abc\xF0\x9F\x98\x80xyz\r\n") << QByteArray("0123456789abc\xF0\x9F\x98\x80xyz\n");
    // This row and the next four are the outermost sequences that are still valid.
    // refusesInvalidBytes_data has counterparts just past such limits, for instance F4 90 80 80
    // after the F4 8F BF BF here.
    QTest::newRow("highest code point U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << QByteArray("\xF4\x8F\xBF\xBF");
    QTest::newRow("last before the surrogates U+D7FF") << QByteArray("\xED\x9F\xBF") << QByteArray("\xED\x9F\xBF");
    QTest::newRow("first after the surrogates U+E000") << QByteArray("\xEE\x80\x80") << QByteArray("\xEE\x80\x80");
    QTest::newRow("shortest three-byte form U+0800") << QByteArray("\xE0\xA0\x80") << QByteArray("\xE0\xA0\x80");
    QTest::newRow("shortest four-byte form U+10000")
        << QByteArray("\xF0\x90\x80\x80") << QByteArray("\xF0\x90\x80\x80");
    // All 128 ASCII bytes in order. The CR, byte 13, is followed by byte 14 and thus stands alone;
    // the expected text differs from the input in this one byte.
    QByteArray ascii;
    for (int byte = 0; byte < 0x80; ++byte)
        ascii += char(byte);
    QTest::newRow("every ASCII byte, one CR among them") << ascii << QByteArray(ascii).replace('\r', '\n');
}

void tst_TextFile::readsText()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, text);
    QTemporaryDir dir;
    const TextFile::Decoded read = TextFile::read(put(dir.filePath(u"a.txt"_s), bytes), "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(bytesof(read), text);
    // The same bytes decoded straight from memory must give the same text, so a difference between
    // the two calls points to the reading and not to the decoding.
    const TextFile::Decoded decoded = TextFile::decode(u"a.txt"_s, bytes, "UTF-8");
    QCOMPARE(bytesof(decoded), text);
}

// The message names the first byte of the faulty sequence. Line and column count from 1, and the
// column counts characters; the offset counts from 0 in the file's own bytes, so a CR LF is one
// line end but two bytes.
void tst_TextFile::refusesInvalidBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("where");
    QTest::newRow("invalid first byte") << QByteArray("\xFF"
                                                      "abc")
                                        << u"byte 0xff at line 1, column 1 (byte offset 0)"_s;
    // C3 needs a continuation byte but a space follows. It is the lead byte that is reported, at
    // offset 5, and not the space behind it.
    QTest::newRow("cut sequence in the middle")
        << QByteArray("ab\ncd\xC3 e\n") << u"byte 0xc3 at line 2, column 3 (byte offset 5)"_s;
    QTest::newRow("cut sequence at the end")
        << QByteArray("abc\xE2\x82") << u"byte 0xe2 at line 1, column 4 (byte offset 3)"_s;
    QTest::newRow("cut four-byte sequence at the end")
        << QByteArray("\xF0\x9F\x98") << u"byte 0xf0 at line 1, column 1 (byte offset 0)"_s;
    QTest::newRow("lead byte alone at the end")
        << QByteArray("ab\xC3") << u"byte 0xc3 at line 1, column 3 (byte offset 2)"_s;
    // C0 AF would be a longer spelling of the slash. UTF-8 allows only the shortest form, so C0
    // and C1 can never start a character.
    QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF") << u"byte 0xc0 at line 1, column 2 (byte offset 1)"_s;
    QTest::newRow("overlong two bytes with C1")
        << QByteArray("\xC1\xBF") << u"byte 0xc1 at line 1, column 1 (byte offset 0)"_s;
    // After E0 the second byte must be at least A0; 80 would spell a character that fits in fewer
    // bytes. For F0 in the next row the second byte must be at least 90.
    QTest::newRow("overlong three bytes")
        << QByteArray("x\xE0\x80\xAF") << u"byte 0xe0 at line 1, column 2 (byte offset 1)"_s;
    QTest::newRow("overlong four bytes") << QByteArray("x\xF0\x8F\xBF\xBF")
                                         << u"byte 0xf0 at line 1, column 2 (byte offset 1)"_s;
    QTest::newRow("encoded surrogate after CR LF")
        << QByteArray("x\r\ny\xED\xA0\x80") << u"byte 0xed at line 2, column 2 (byte offset 4)"_s;
    QTest::newRow("encoded low surrogate")
        << QByteArray("\xED\xBF\xBF") << u"byte 0xed at line 1, column 1 (byte offset 0)"_s;
    QTest::newRow("past U+10FFFF") << QByteArray("ok\xF4\x90\x80\x80")
                                   << u"byte 0xf4 at line 1, column 3 (byte offset 2)"_s;
    QTest::newRow("lead byte F5") << QByteArray("\xF5\x80\x80\x80")
                                  << u"byte 0xf5 at line 1, column 1 (byte offset 0)"_s;
    QTest::newRow("continuation byte alone")
        << QByteArray("ab\x80") << u"byte 0x80 at line 1, column 3 (byte offset 2)"_s;
    QTest::newRow("ASCII where a continuation belongs") << QByteArray("\xE2\x82"
                                                                      "a")
                                                        << u"byte 0xe2 at line 1, column 1 (byte offset 0)"_s;
    // The two bytes of the first character are one column, so the faulty byte at offset 2 is in
    // column 2.
    QTest::newRow("after a multi-byte character")
        << QByteArray("\xC3\xA9\xFF") << u"byte 0xff at line 1, column 2 (byte offset 2)"_s;
    QTest::newRow("after lone CR lines") << QByteArray("a\rb\rc\x80")
                                         << u"byte 0x80 at line 3, column 2 (byte offset 5)"_s;
    QTest::newRow("right after a lone CR")
        << QByteArray("a\r\xFF") << u"byte 0xff at line 2, column 1 (byte offset 2)"_s;
    QTest::newRow("last byte of a step") << QByteArray("0123456789abcde\xFF"
                                                       "0123456789abcdef")
                                         << u"byte 0xff at line 1, column 16 (byte offset 15)"_s;
    QTest::newRow("first byte of a step")
        << sixteen + "\x80" + sixteen << u"byte 0x80 at line 2, column 1 (byte offset 16)"_s;
    // E2 and 82 are the last two bytes of the first step, and the x that breaks the sequence is
    // the first byte of the next. The report must still go back to offset 14.
    QTest::newRow("sequence cut by the seam of a step")
        << QByteArray("0123456789abcd\xE2\x82") + "x" + sixteen << u"byte 0xe2 at line 1, column 15 (byte offset 14)"_s;
    QTest::newRow("after CR LFs moved the text up") << QByteArray("a\r\nb\r\n") + sixteen + sixteen + "xy\xC3\xA9z\xFE"
                                                    << u"byte 0xfe at line 5, column 5 (byte offset 43)"_s;
}

void tst_TextFile::refusesInvalidBytes()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, where);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"bad.txt"_s), bytes);
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    QVERIFY(!read.ok());
    // A refused file gives no text at all, not even the valid part before the faulty byte, so that
    // no caller can take a part for the whole.
    QVERIFY(read.utf8().isEmpty());
    QCOMPARE(read.error(), u"Cannot read '%1': invalid UTF-8 %2"_s.arg(path, where));
    // decode() gets the path here for the message; the bytes come from the caller. Both ways must
    // name the same place in the same words.
    QCOMPARE(TextFile::decode(path, bytes, "UTF-8").error(), read.error());
}

void tst_TextFile::reportsSystemErrorsOnRead()
{
    QTemporaryDir dir;
    const QString missing = dir.filePath(u"missing.txt"_s);
    QCOMPARE(TextFile::read(missing).error(), u"[Errno 2] No such file or directory: '%1'"_s.arg(missing));
    // On Linux a folder can be opened for reading, so the refusal cannot rely on a failed plain
    // open. It still has to read like a system error, with the number and text of EISDIR.
    QCOMPARE(TextFile::read(dir.path()).error(), u"[Errno 21] Is a directory: '%1'"_s.arg(dir.path()));
}

void tst_TextFile::refusesWhatCannotEnd_data()
{
    QTest::addColumn<QString>("name");  // in the scratch folder, or an absolute path
    QTest::addColumn<QString>("what");
    // A plain open of a FIFO for reading waits until somebody opens it for writing. Nobody does
    // here, so a read() that opened it that way would never return.
    QTest::newRow("FIFO without a writer") << u"pipe"_s << u"a FIFO (named pipe)"_s;
    QTest::newRow("socket") << u"socket"_s << u"a socket"_s;
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << u"a character device"_s;
    QTest::newRow("/dev/urandom") << u"/dev/urandom"_s << u"a character device"_s;
}

// Each would hang the window or fill the memory if it were read.
void tst_TextFile::refusesWhatCannotEnd()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QTemporaryDir dir;
    // absoluteFilePath gives an absolute name such as "/dev/zero" back as it is and puts only a
    // relative one into the scratch folder, so one column serves both.
    const QString path = QDir(dir.path()).absoluteFilePath(name);
    const SpecialFile special(name, path);
    QVERIFY(special.ismade());
    const TextFile::Decoded read = TextFile::read(path);
    QCOMPARE(read.error(), u"Cannot read '%1': it is %2, not a regular file"_s.arg(path, what));
    QVERIFY(read.utf8().isEmpty());
}

void tst_TextFile::refusesExactlyWhatTheAvailableMemoryCannotHold_data()
{
    QTest::addColumn<qint64>("available");
    QTest::addColumn<bool>("opens");
    // The size has to match the file that the test writes, which is ten digits a hundred times.
    // The rows stand one byte below the limit and right on it, so that a < taken for <= shows.
    const qint64 needed = Files::memoryfor(1000);
    QTest::newRow("one byte short") << needed - 1 << false;
    QTest::newRow("nothing at all") << qint64(0) << false;
    QTest::newRow("just enough") << needed << true;
    QTest::newRow("plenty") << needed * 1000 << true;
    // A negative figure means that the amount is not known. The check must then let the file
    // through rather than refuse everything.
    QTest::newRow("not known") << qint64(-1) << true;
}

// The memory the system has available comes through the system-call table like every call.
void tst_TextFile::refusesExactlyWhatTheAvailableMemoryCannotHold()
{
    QFETCH(qint64, available);
    QFETCH(bool, opens);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), QByteArray("0123456789").repeated(100));
    // Static, so that a lambda without captures can use it.
    static qint64 told;
    // Assigned in a statement of its own because the initialiser of a static runs only once, while
    // this function runs again for each row.
    told = available;
    SystemCalls::calls().memavailable = [] { return told; };
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    // Put back before the first check: a failed QCOMPARE returns at once, and later tests would
    // then go on with the false figure.
    SystemCalls::calls() = SystemCalls::real();
    if (opens) {
        QVERIFY2(read.ok(), qPrintable(read.error()));
        QCOMPARE(read.utf8().size(), 1000);
    } else {
        QCOMPARE(read.error(),
                 u"Cannot read '%1': its 1000 bytes and their line index need more memory than the %2 "
                 u"bytes the system has available"_s.arg(path)
                     .arg(available));
        // A refusal for lack of memory must be told apart from a read that was stopped.
        QVERIFY(!read.stopped());
    }
}

namespace {

// A file of more than 4 GiB that costs no disk: the file is sparse, and reading it gives one line
// over and over, made up as it is read; a save's bytes are compared with what they must be as they
// are written, and never reach the disk.
struct HugeFile
{
    static constexpr char line[] = "a line of a log that is written over and over, many times.  \n";
    // sizeof counts the closing NUL as well, so one line is 61 bytes.
    static constexpr qint64 linelength = sizeof line - 1;
    // A whole number of lines that reaches past 4 GiB: (4 << 30) / 61 is 70409299, plus 50000
    // gives 70459299 lines or 4298017239 bytes. Offsets near the end therefore do not fit in 32
    // bits.
    static constexpr qint64 size = ((qint64(4) << 30) / linelength + 50000) * linelength;
    // These values are static because the replacement calls are lambdas without captures and have
    // nowhere else to keep them.
    static inline QByteArray ending;  // what the save must write after the repeated lines
    static inline qint64 written = 0;
    static inline qint64 wrong = -1;  // the first written offset that differs; -1: none

    // The repeated lines' bytes from offset on.
    static void fill(char *out, qint64 offset, qint64 length)
    {
        // Each turn copies up to the end of one pattern line or of the wanted length, whichever
        // comes first. For offset 60 and length 3 the first turn copies the line feed, and the
        // second the "a " that starts the next line.
        for (qint64 i = 0; i < length;) {
            const qint64 inside = (offset + i) % linelength;
            const qint64 run = std::min(length - i, linelength - inside);
            std::memcpy(out + i, line + inside, size_t(run));
            i += run;
        }
    }

    static QByteArray expected(qint64 offset, qint64 length)
    {
        QByteArray bytes(length, Qt::Uninitialized);
        // How many of the wanted bytes still belong to the repeated lines. From two bytes before
        // size, a length of 4 gives 2; behind size the difference is negative and the clamp makes
        // it 0.
        const qint64 repeated = std::clamp<qint64>(size - offset, 0, length);
        fill(bytes.data(), offset, repeated);
        // Here offset + i is at least size, so the index into ending is never negative. Behind the
        // ending zeros are expected, which makes surplus text from a save count as a difference.
        for (qint64 i = repeated; i < length; ++i)
            bytes[i] = offset + i - size < ending.size() ? ending[offset + i - size] : 0;
        return bytes;
    }

    static bool ishuge(int fd)
    {
        // Looked up once, at the first call, so path must be set and the file made before anything
        // is read through the replaced call.
        static const struct stat huge = statof(path);
        struct stat info;
        // Compares inode and device instead of the name, as the replaced read gets only a
        // descriptor. Reads from other files go on to the real call.
        return ::fstat(fd, &info) == 0 && info.st_ino == huge.st_ino && info.st_dev == huge.st_dev;
    }

    static inline QString path;

    static void install()
    {
        SystemCalls::calls().read = [](int from, void *buffer, size_t count) -> ssize_t {
            if (!ishuge(from))
                return SystemCalls::real().read(from, buffer, count);
            // Nothing is really read, so the kernel does not move the descriptor's position. It is
            // asked for here and moved by hand below; without that move the same bytes would come
            // back for ever.
            const qint64 at = ::lseek(from, 0, SEEK_CUR);
            // At the end this is 0, which is how read reports the end of a file.
            const qint64 given = std::min<qint64>(qint64(count), size - at);
            fill(static_cast<char *>(buffer), at, given);
            ::lseek(from, given, SEEK_CUR);
            return ssize_t(given);
        };
        // Unlike the read above, this takes the writes to any descriptor, and nothing arrives on
        // the disk. written is thus the offset in the saved text only while a single save goes
        // through the table.
        SystemCalls::calls().write = [](int, const void *buffer, size_t count) -> ssize_t {
            const QByteArrayView in(static_cast<const char *>(buffer), qsizetype(count));
            const QByteArray want = expected(written, qsizetype(count));
            // Only the first difference is kept, as the later ones mostly follow from it.
            if (wrong < 0 && in != want)
                wrong = written + std::mismatch(in.begin(), in.end(), want.begin()).first - in.begin();
            written += qint64(count);
            // The whole block is reported as taken, so the save goes on as if the disk had
            // accepted it.
            return ssize_t(count);
        };
    }
};

// Counts what the work told of its progress.
struct Counted : Progress
{
    QHash<int, qint64> lastdone;
    QHash<int, qint64> total;
    bool advance(Phase phase, qint64 done, qint64 of) override
    {
        // A later report replaces the earlier one of its phase, so what is left at the end is the
        // last that was told. The test compares it with the full size.
        lastdone[phase] = done;
        total[phase] = of;
        return true;
    }
};

}  // namespace

void tst_TextFile::fileLargerThanFourGiBOpensEditsAndSaves()
{
    const qint64 available = SystemCalls::real().memavailable();
    // Asks for twice what the check before reading demands, since the text is also edited and
    // saved. A negative figure means not known and does not skip the test.
    if (available >= 0 && available < 2 * Files::memoryfor(HugeFile::size))
        QSKIP("this machine has too little memory available for a file of more than 4 GiB");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"huge.log"_s), {});
    // Making an empty file longer with truncate leaves a hole: its size is given as more than 4
    // GiB while it takes no blocks for them.
    QVERIFY(::truncate(QFile::encodeName(path).constData(), HugeFile::size) == 0);
    HugeFile::path = path;
    HugeFile::install();
    // A guard and not a line at the end, because a failed check returns from the middle of the
    // function and the replaced calls would stay for the tests after it.
    const auto restore = qScopeGuard([] { SystemCalls::calls() = SystemCalls::real(); });

    Counted reading;
    TextFile::Decoded read = TextFile::read(path, "UTF-8", reading);
    QVERIFY2(read.ok(), qPrintable(read.error()));
    TextBuffer &text = read.buffer;
    QCOMPARE(text.size(), HugeFile::size);
    const qsizetype lines = HugeFile::size / HugeFile::linelength;
    // The text ends in a line feed, and what follows it counts as one more line, which is empty.
    QCOMPARE(text.linecount(), lines + 1);
    QCOMPARE(reading.lastdone[Progress::reading], HugeFile::size);
    QCOMPARE(reading.total[Progress::indexing], HugeFile::size);

    // The lines on both sides of 4 GiB, and the last ones, are where they must be.
    const qsizetype across = (qsizetype(4) << 30) / HugeFile::linelength;
    for (qsizetype line : {across - 1, across, across + 1, lines - 1, lines}) {
        QCOMPARE(text.linestart(line), line * HugeFile::linelength);
        QCOMPARE(text.lineat(line * HugeFile::linelength), line);
    }
    QCOMPARE(text.utf8(text.linestart(lines - 1), text.size()), QByteArray(HugeFile::line));
    // The pattern is plain ASCII, so each byte is one UTF-16 unit and the two counts are equal.
    QCOMPARE(text.toutf16(text.size()), HugeFile::size);

    // An edit at the end, one in the middle on the line that crosses 4 GiB, and one that moves
    // the lines past 4 GiB.
    QVERIFY(text.insert(text.size(), "the end\n"));
    const qsizetype middle = across * HugeFile::linelength;
    // 61 bytes with one line feed become 8 bytes with two. Together with the line added at the
    // end, that makes lines + 3.
    QVERIFY(text.replace(middle, middle + HugeFile::linelength, "mid\ndle\n"));
    QCOMPARE(text.linecount(), lines + 3);
    // "mid" and its line feed are 4 bytes, so the second half starts at middle + 4, and the line
    // behind the replaced one at middle + 8.
    QCOMPARE(text.linestart(across + 1), middle + 4);
    QCOMPARE(text.utf8(middle, middle + 8), "mid\ndle\n"_ba);
    QCOMPARE(text.linestart(across + 2), middle + 8);
    QVERIFY(text.replace(0, HugeFile::linelength, "one\ntwo\n"));
    QCOMPARE(text.linecount(), lines + 4);
    // Two lines of 61 bytes have become 8 bytes each, and two line numbers were added before this
    // point. So "the end" is line lines + 2 and starts at the old size less 122 plus 16; its own 8
    // bytes make the 24 below.
    QCOMPARE(text.linestart(lines + 2), HugeFile::size - 2 * HugeFile::linelength + 16);
    QCOMPARE(text.lineat(text.size() - 1), lines + 2);
    QCOMPARE(text.toutf16(text.size()), HugeFile::size - 2 * HugeFile::linelength + 24);
    // A round trip, from byte offset to UTF-16 offset and back, just below 4 GiB now that the
    // first edit has moved the text by 53 bytes.
    QCOMPARE(text.fromutf16(text.toutf16(middle + 4)), middle + 4);

    // Saved byte for byte, with the first and the middle lines replaced back so that the bytes
    // are the pattern's.
    QVERIFY(text.replace(middle + 8 - HugeFile::linelength, middle + 16 - HugeFile::linelength,
                         QByteArray(HugeFile::line)));
    QVERIFY(text.replace(0, 8, QByteArray(HugeFile::line)));
    // Has to be set before the save, as the replaced write compares with it while the bytes come
    // in.
    HugeFile::ending = "the end\n";
    Counted writing;
    const QString error = TextFile::write(path, text.spans(), "UTF-8", writing);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(HugeFile::wrong, -1);
    // The 8 bytes are "the end" and its line feed. The text already ends in one, so the save adds
    // none.
    QCOMPARE(HugeFile::written, HugeFile::size + 8);
    QCOMPARE(writing.lastdone[Progress::writing], HugeFile::size + 8);

    // Deleting all of it gives its memory back.
    const qsizetype held = residentbytes();
    QVERIFY(text.remove(0, text.size()));
    QCOMPARE(text.linecount(), 1);
    // Memory in use must fall by nearly the size of the text. The 64 MiB are leeway for whatever
    // else the process holds, small beside the 4 GiB that have to go.
    QVERIFY2(residentbytes() < held - HugeFile::size + 64 * 1024 * 1024, qPrintable(QString::number(residentbytes())));
}

void tst_TextFile::readsPseudoFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("holds");
    QTest::newRow("/proc/self/status") << u"/proc/self/status"_s << QByteArray("\nPid:");
    // Longer than the first block read into, which must grow.
    QTest::newRow("/proc/self/maps") << u"/proc/self/maps"_s << QByteArray("[stack]");
}

// The kernel says these files are empty; they are not.
void tst_TextFile::readsPseudoFiles()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, holds);
    if (!QFileInfo::exists(path))
        QSKIP("this system has no /proc");
    // Makes sure that the file really claims to be empty; otherwise the row would not show that
    // read() goes on past a size of 0.
    QCOMPARE(QFileInfo(path).size(), 0);
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QVERIFY(read.utf8().contains(holds));
}

// /proc/self/pagemap says it is empty and goes on for far more than any memory: its reading stops
// at the check that refuses a file too large for the memory available, not when memory is gone.
void tst_TextFile::pseudoFileThatNeverEndsStopsAtTheMemoryCheck()
{
    const QString path = u"/proc/self/pagemap"_s;
    if (!QFileInfo(path).isReadable())
        QSKIP("this system has no readable /proc/self/pagemap");
    const qint64 available = qint64(96) << 20;
    // The same 96 MiB as above, which the message has to quote. Since the size of the file is
    // given as 0, only a check repeated while reading can refuse it.
    SystemCalls::calls().memavailable = [] { return qint64(96) << 20; };
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    SystemCalls::calls() = SystemCalls::real();
    QVERIFY(!read.ok());
    // How many bytes the message names depends on how far the reading had come, so only the words
    // before and after that number are compared.
    QVERIFY2(read.error().startsWith(u"Cannot read '%1': its "_s.arg(path)), qPrintable(read.error()));
    QVERIFY2(
        read.error().endsWith(
            u"bytes and their line index need more memory than the %1 bytes the system has available"_s.arg(available)),
        qPrintable(read.error()));
}

// A sparse file costs nothing to make, and the size alone refuses it before any byte is read.
void tst_TextFile::refusesFileLargerThanADocument()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"huge.txt"_s), {});
    // One byte more than the largest document, the smallest size that has to be refused.
    QVERIFY(::truncate(QFile::encodeName(path).constData(), TextBuffer::maxsize + 1) == 0);
    QElapsedTimer timer;
    timer.start();
    const TextFile::Decoded read = TextFile::read(path);
    QCOMPARE(
        read.error(),
        u"Cannot read '%1': its %2 bytes are more than a document can hold"_s.arg(path).arg(TextBuffer::maxsize + 1));
    // Reading that many bytes would take far longer than a second, so the time shows that the size
    // alone was enough.
    QVERIFY(timer.elapsed() < 1000);
}

// A child process whose address space is capped: the block for the file cannot be had.
void tst_TextFile::refusesFileTheMemoryCannotHold()
{
#if defined(__SANITIZE_ADDRESS__)
    // GCC tells of the sanitizer through this macro, Clang through __has_feature. The latter is
    // asked in a nested #if, since a preprocessor that lacks it could not parse the call.
    QSKIP("AddressSanitizer reserves more address space than any cap would leave");
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    QSKIP("AddressSanitizer reserves more address space than any cap would leave");
#endif
#endif
    QTemporaryDir dir;
    const qint64 size = qint64(1) << 30;
    const QString path = put(dir.filePath(u"large.txt"_s), {});
    QVERIFY(::truncate(QFile::encodeName(path).constData(), size) == 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    // The limit cannot harm the test process, as it is set in the child alone. The child must
    // leave through _exit: a return would carry on with the remaining tests in a second process.
    if (child == 0) {
        QFile statm(u"/proc/self/statm"_s);
        statm.open(QIODevice::ReadOnly);
        // The first field of statm is the size of the address space in pages; times the page size
        // it is in bytes.
        const rlim_t used = statm.readAll().split(' ').value(0).toULongLong() * rlim_t(::sysconf(_SC_PAGESIZE));
        // The cap leaves 256 MiB above what is in use now: enough for ordinary work, too little
        // for a block of 1 GiB. A fixed cap could already lie below what the process has mapped.
        const struct rlimit limit
        {
            used + (rlim_t(256) << 20), used + (rlim_t(256) << 20)
        };
        ::setrlimit(RLIMIT_AS, &limit);
        // The check before reading would refuse the file first: it is the allocation that must fail.
        SystemCalls::calls().memavailable = [] { return qint64(-1); };
        const TextFile::Decoded read = TextFile::read(path, "UTF-8");
        ::_exit(read.error() == u"Cannot read '%1': there is not enough memory for its %2 bytes"_s.arg(path).arg(size)
                    ? 0
                    : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
}

void tst_TextFile::refusesUnreadableFile()
{
    if (isroot())
        QSKIP("root reads files without read permission; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"secret.txt"_s), "x\n");
    // Leaves the owner the right to write but not to read.
    QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    QCOMPARE(TextFile::read(path).error(), u"[Errno 13] Permission denied: '%1'"_s.arg(path));
}

void tst_TextFile::readsAndWritesLatin9()
{
    QTemporaryDir dir;
    // In ISO-8859-15 the byte E9 is U+00E9 and A4 is the euro sign. In the text they take two and
    // three bytes of UTF-8, and the CR LF becomes a line feed as it does for UTF-8 files.
    const QString path = put(dir.filePath(u"latin9.txt"_s), "caf\xE9 \xA4\r\n");
    const TextFile::Decoded read = TextFile::read(path, "ISO-8859-15");
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(bytesof(read), QByteArray("caf\xC3\xA9 \xE2\x82\xAC\n"));
    // Back the other way from two runs: U+00FF becomes the single byte FF and the euro sign A4,
    // and the missing final line feed is added.
    const QByteArrayView pieces[] = {"\xC3\xBF ", "\xE2\x82\xAC"};
    QCOMPARE(TextFile::write(path, pieces, "ISO-8859-15"), QString());
    QCOMPARE(readbytes(path), QByteArray("\xFF \xA4\n"));
}

void tst_TextFile::refusesCharactersTheEncodingLacks_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArray>("encoding");
    QTest::addColumn<QString>("what");
    QTest::newRow("CJK in Latin-9") << QByteArrayList{"ok\nab\xE4\xB8\xAD"} << QByteArray("ISO-8859-15")
                                    << u"the character U+4E2D at line 2, column 3 cannot be written in ISO-8859-15"_s;
    QTest::newRow("CJK after the gap")
        << QByteArrayList{"ok\n\xC3\xA9", "b\xE4\xB8\xAD"} << QByteArray("ISO-8859-15")
        << u"the character U+4E2D at line 2, column 3 cannot be written in ISO-8859-15"_s;
    // Named by its code point U+1F600 as one character, though UTF-16 needs two units for it.
    QTest::newRow("astral right after the gap")
        << QByteArrayList{"x\ny\n", "\xF0\x9F\x98\x80"} << QByteArray("ISO-8859-15")
        << u"the character U+1F600 at line 3, column 1 cannot be written in ISO-8859-15"_s;
    // ISO-8859-15 has the euro sign, ISO-8859-1 does not.
    QTest::newRow("euro in Latin-1") << QByteArrayList{"5 \xE2\x82\xAC"} << QByteArray("ISO-8859-1")
                                     << u"the character U+20AC at line 1, column 3 cannot be written in ISO-8859-1"_s;
}

void tst_TextFile::refusesCharactersTheEncodingLacks()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"keep.txt"_s), "old\n");
    // The views only point at the bytes in pieces, which must therefore outlive the call to
    // write().
    const std::vector<QByteArrayView> views(pieces.begin(), pieces.end());
    QCOMPARE(TextFile::write(path, views, encoding), u"Cannot write '%1': %2"_s.arg(path, what));
    // The refusal must come before the old file is touched, even when characters ahead of the
    // refused one could have been written.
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
    // The same letter in the bytes of the expected encoding. Below it is read without naming an
    // encoding, so the text is right only if read() falls back on the locale's.
    const QString path = put(dir.filePath(u"e.txt"_s), expected == "UTF-8" ? "\xC3\xA9\n" : "\xE9\n");
    QCOMPARE(bytesof(TextFile::read(path)), QByteArray("\xC3\xA9\n"));
}

// A save ends in a line feed: one is added when the last byte is something else or there is no
// text, and none when it is there already.
void tst_TextFile::writesOneFinalLineFeed_data()
{
    QTest::addColumn<QByteArrayList>("pieces");  // the runs before and after a text buffer's gap
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("no final LF gets one") << QByteArrayList{"a\nb"} << QByteArray("a\nb\n");
    QTest::newRow("final LF stays single") << QByteArrayList{"a\nb\n"} << QByteArray("a\nb\n");
    QTest::newRow("empty text") << QByteArrayList{""} << QByteArray("\n");
    QTest::newRow("only a line feed") << QByteArrayList{"\n"} << QByteArray("\n");
    // Empty lines at the end belong to the text and are not drawn together into one.
    QTest::newRow("empty last lines kept") << QByteArrayList{"a\n\n"} << QByteArray("a\n\n");
    QTest::newRow("non-ASCII") << QByteArrayList{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"}
                               << QByteArray("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n");
    QTest::newRow("gap in the middle") << QByteArrayList{"a\nb", "c\nd"} << QByteArray("a\nbc\nd\n");
    // The last run is empty, so the last byte has to be looked for in the run before it. Looking
    // only at the last run would add a second line feed.
    QTest::newRow("gap at the end, LF before it") << QByteArrayList{"a\n", ""} << QByteArray("a\n");
    QTest::newRow("gap at the start") << QByteArrayList{"", "a"} << QByteArray("a\n");
    QTest::newRow("LF alone after the gap") << QByteArrayList{"a", "\n"} << QByteArray("a\n");
    QTest::newRow("both runs empty") << QByteArrayList{"", ""} << QByteArray("\n");
}

void tst_TextFile::writesOneFinalLineFeed()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"out.txt"_s);
    const std::vector<QByteArrayView> views(pieces.begin(), pieces.end());
    QCOMPARE(TextFile::write(path, views, "UTF-8"), QString());
    QCOMPARE(readbytes(path), bytes);
}

// The rows have no CR and end in a line feed, because otherwise the bytes would rightly differ:
// reading turns CR into a line feed, and saving adds a missing final one.
void tst_TextFile::openThenSaveGivesBackTheSameBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain lines") << QByteArray("one\ntwo\n");
    QTest::newRow("no-break space") << QByteArray("a\xC2\xA0"
                                                  "b\n");
    QTest::newRow("line separator U+2028") << QByteArray("a\xE2\x80\xA8"
                                                         "b\n");
    QTest::newRow("paragraph separator U+2029") << QByteArray("a\xE2\x80\xA9"
                                                              "b\n");
    QTest::newRow("noncharacter U+FDD0") << QByteArray("a\xEF\xB7\x90"
                                                       "b\n");
    QTest::newRow("noncharacter U+FFFF") << QByteArray("\xEF\xBF\xBF\n");
    QTest::newRow("beyond the BMP") << QByteArray("\xF0\x9F\x98\x80 \xF0\x90\x8D\x88\n");
    QTest::newRow("combining marks") << QByteArray("e\xCC\x81 a\xCC\x8A\n");
    QTest::newRow("right-to-left") << QByteArray("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85\n");
    QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFx\n");
    QTest::newRow("NUL") << QByteArray("a\0b\n", 4);
    // One repetition is 40 bytes, so the repetitions start in turn at offset 0 and offset 8 of a
    // sixteen-byte step.
    QTest::newRow("all of them on every seam")
        << (sixteen + "\xE2\x80\xA9\xE2\x80\xA8\xEF\xB7\x90\xC2\xA0" + QByteArray(1, '\0')
            + "\xEF\xBB\xBF\xF0\x9F\x98\x80" + "\xD7\xA9\xD8\xB3\n")
               .repeated(17);
    QTest::newRow("a megabyte of lines") << lines(1 << 20, 'x');
}

void tst_TextFile::openThenSaveGivesBackTheSameBytes()
{
    QFETCH(QByteArray, bytes);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"same.txt"_s), bytes);
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    QVERIFY2(read.ok(), qPrintable(read.error()));
    QCOMPARE(TextFile::write(path, read.utf8(), "UTF-8"), QString());
    QCOMPARE(readbytes(path), bytes);
}

void tst_TextFile::saveKeepsPermissionBits()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"script.py"_s), "old\n");
    QVERIFY(::chmod(QFile::encodeName(path), 0750) == 0);
    QCOMPARE(TextFile::write(path, "new"), QString());
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(path), &info) == 0);
    // The mask drops the bits for the file's type and keeps the permissions with the set-ID and
    // sticky bits.
    QCOMPARE(info.st_mode & 07777, mode_t(0750));
    QCOMPARE(readbytes(path), QByteArray("new\n"));
}

void tst_TextFile::newFileFollowsTheUmask()
{
    QTemporaryDir dir;
    // The umask belongs to the whole process, so it is put back before the first check that could
    // return.
    const mode_t old = ::umask(027);
    const QString path = dir.filePath(u"fresh.txt"_s);
    const QString error = TextFile::write(path, "x");
    ::umask(old);
    QCOMPARE(error, QString());
    struct stat info;
    QVERIFY(::stat(QFile::encodeName(path), &info) == 0);
    // A new file asks for 0666; less the umask 027 that leaves 0640.
    QCOMPARE(info.st_mode & 07777, mode_t(0640));
}

void tst_TextFile::saveThroughSymlinkKeepsTheLink()
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(u"real"_s);
    const QString target = put(dir.filePath(u"real/target.txt"_s), "old\n");
    const QString link = dir.filePath(u"link.txt"_s);
    QVERIFY(QFile::link(u"real/target.txt"_s, link));
    QCOMPARE(TextFile::write(link, "new"), QString());
    QVERIFY(QFileInfo(link).isSymLink());
    QCOMPARE(readbytes(target), QByteArray("new\n"));
    // Neither beside the link nor beside its target may a temporary file remain, so both folders
    // are listed.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"link.txt"_s, u"real"_s}));
    QCOMPARE(QDir(dir.filePath(u"real"_s)).entryList(QDir::Files | QDir::Hidden), QStringList(u"target.txt"_s));
}

void tst_TextFile::saveReachesEveryHardLink()
{
    QTemporaryDir dir;
    const QString first = put(dir.filePath(u"first.txt"_s), "old\n");
    const QString second = dir.filePath(u"second.txt"_s);
    QVERIFY(::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()) == 0);
    QCOMPARE(TextFile::write(second, "new"), QString());
    QCOMPARE(readbytes(first), QByteArray("new\n"));
    // Both names must still lead to the same inode. A save that renames a new file over one name
    // would leave the other with the old text, so this file is written in place.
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
    // Comes after chown, which may clear the set-group-ID bit.
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 02640) == 0);
    const ino_t before = statof(path).st_ino;
    QCOMPARE(TextFile::write(path, "new"), QString());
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
    // Without this the test could pass on a file of the user's own, for which the owner is no
    // obstacle.
    QVERIFY(before.st_uid != ::geteuid());
    QCOMPARE(TextFile::write(path, "new"), QString());
    const struct stat after = statof(path);
    QCOMPARE(after.st_uid, before.st_uid);
    // A new file would belong to whoever saves, and the user cannot give it away. The same inode
    // shows that the old file was written over instead.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(readbytes(path), QByteArray("new\n"));
    QCOMPARE(QDir(QFileInfo(path).path()).entryList(QDir::Files | QDir::Hidden),
             QStringList(QFileInfo(path).fileName()));
}

void tst_TextFile::failedSaveKeepsOldFile_data()
{
    QTest::addColumn<QString>("name");  // what the save is aimed at, in the folder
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
    if (readonlyfile)
        QVERIFY(QFile::setPermissions(old, QFileDevice::ReadOwner));
    const QString path = dir.filePath(name);
    // The message names the path as it was given, and not the temporary file or folder where the
    // call may have failed.
    QCOMPARE(TextFile::write(path, "new"), u"%1: '%2'"_s.arg(reason, path));
    QCOMPARE(readbytes(old), QByteArray("old\n"));
    // Lists hidden names too, so a temporary file left by the failed save would show.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({u"old.txt"_s, u"sub"_s}));
}

// The copy of the old text goes to the cache folder, and is gone once the save is done.
void tst_TextFile::writesInPlaceWhenTheFolderIsReadOnly()
{
    if (isroot())
        QSKIP("root may create files in read-only folders; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"a.txt"_s), "old\n");
    // Takes away the right to create or rename files in the folder. The file itself stays
    // writable, so writing in place is the one way left.
    QVERIFY(::chmod(QFile::encodeName(dir.path()), 0555) == 0);
    const QString error = TextFile::write(path, "new");
    ::chmod(QFile::encodeName(dir.path()), 0755);
    // Checked only after the folder is writable again, or a failure would leave a folder that
    // QTemporaryDir cannot empty.
    QCOMPARE(error, QString());
    QCOMPARE(readbytes(path), QByteArray("new\n"));
    QCOMPARE(QDir(cache.keptcopies()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

// A child process with a file size limit of a few bytes: its write stops part way with EFBIG.
void tst_TextFile::writeCutShortKeepsOldFile()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"old.txt"_s), "old\n");
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit holds for each file the child writes. SIGXFSZ is ignored above because its
        // default action ends the process, and the save would then never see the error. With a
        // limit of 16 bytes, the 1000 bytes can be stored only in part.
        const struct rlimit limit
        {
            16, 16
        };
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const QString error = TextFile::write(path, QByteArray(1000, 'x'));
        ::_exit(error == u"[Errno 27] File too large: '%1'"_s.arg(path) ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), 0);
    QCOMPARE(readbytes(path), QByteArray("old\n"));
    // The save was not killed but failed, so it has to remove its own temporary file.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList(u"old.txt"_s));
}

void tst_TextFile::refusesToWriteWhatIsNotARegularFile_data()
{
    QTest::addColumn<QString>("name");  // in the scratch folder, or an absolute path
    QTest::addColumn<QString>("what");
    QTest::newRow("socket") << u"socket"_s << u"a socket"_s;
    QTest::newRow("/dev/null") << u"/dev/null"_s << u"a character device"_s;
    QTest::newRow("/dev/full") << u"/dev/full"_s << u"a character device"_s;
    QTest::newRow("symbolic link to /dev/null") << u"link"_s << u"a character device"_s;
}

// A device takes the text away or refuses it, and a rename would put a file in its place: like Open,
// a save refuses what is not a regular file, and leaves it as it was.
void tst_TextFile::refusesToWriteWhatIsNotARegularFile()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).absoluteFilePath(name);
    // Only an absolute name may be absent here; a relative one does not exist yet because
    // SpecialFile makes it below.
    if (!QFileInfo::exists(path) && name.startsWith(u'/'))
        QSKIP("this system has no such device");
    const SpecialFile special(name, path);
    QVERIFY(special.ismade());
    const struct stat before = statof(path);
    const QString error = TextFile::write(path, "text");
    QCOMPARE(error, u"Cannot write '%1': it is %2, not a regular file"_s.arg(path, what));
    const struct stat after = statof(path);
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    if (name == u"link"_s)
        QVERIFY(QFileInfo(path).isSymLink());
    // Sockets and links to devices are listed only with QDir::System. For a device under /dev the
    // scratch folder must still be empty.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             name.startsWith(u'/') ? QStringList() : QStringList(name));
}

void tst_TextFile::inPlaceSaveLeavesNoCopyBehind()
{
    QTemporaryDir dir;
    const QString first = put(dir.filePath(u"first.txt"_s), "old\n");
    // The second name is what makes the save write in place, as in saveReachesEveryHardLink.
    QVERIFY(::link(QFile::encodeName(first).constData(), QFile::encodeName(dir.filePath(u"second.txt"_s)).constData())
            == 0);
    QCOMPARE(TextFile::write(first, "new"), QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({u"first.txt"_s, u"second.txt"_s}));
}

// A real save of a large file, killed at random moments: the name always holds every old byte or
// every new one. The temporary file a killed save leaves is only ever beside the file, and the
// next save into the folder removes it.
void tst_TextFile::killedAtomicSaveLeavesOldOrNewBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.txt"_s);
    const QByteArray old = lines(20 << 20, 'o');
    // Differs from the old text in letters and in length, so a mixture or a cut file cannot equal
    // either of them.
    const QByteArray fresh = lines(30 << 20, 'n');
    put(path, old);
    QElapsedTimer timer;
    timer.start();
    // Runs to its end to learn how long a save takes, which sets the range for the delays below.
    // The old text is then put back.
    killedsave(path, fresh, -1);
    // The whole save, as short as it was seen: a first save may also wait for the disk to take the
    // old file, and a busy machine makes some longer than the rest.
    qint64 whole = timer.nsecsElapsed() / 1000;
    put(path, old);
    // A fixed seed gives the same row of random numbers in each run; the delays still vary with
    // the measured time.
    QRandomGenerator random(11);
    int killed = 0;
    // Twelve runs at least. When none was killed it tries up to forty, since a run without a kill
    // proves nothing.
    for (int run = 0; run < 12 || (killed == 0 && run < 40); ++run) {
        // Up to one and a half times the whole save, so that some kills come late or not at all:
        // for 60000 µs the delay is from 0 to 90000. The added 1 keeps the bound above zero.
        const qint64 delay = random.bounded(whole * 3 / 2 + 1);
        timer.start();
        const bool stopped = killedsave(path, fresh, delay);
        killed += stopped;
        if (!stopped)
            whole = std::min(whole, timer.nsecsElapsed() / 1000);
        // The child is gone by now, as killedsave waits for it, so nothing changes the file while
        // it is read.
        const QByteArray now = readbytes(path);
        QVERIFY2(now == old || now == fresh,
                 qPrintable(u"killed after %1 µs: %2 bytes of neither"_s.arg(delay).arg(now.size())));
        for (const QString &left : leftovers(path))
            QVERIFY2(istemporary(left), qPrintable(left));
        // Serves twice: it puts the old text back for the next run, and it has to remove the
        // temporary file that the killed save left.
        QCOMPARE(TextFile::write(path, old, "UTF-8"), QString());
        QVERIFY2(leftovers(path).isEmpty(),
                 qPrintable(u"killed after %1 µs: %2 left after the next save"_s.arg(delay).arg(
                     leftovers(path).join(u", "_s))));
    }
    QVERIFY2(killed > 0, "no save was killed before it finished");
}

// A hard-linked file is written over in place: until the new text is whole, a synced copy of the
// old one lies beside it. A copy that a killed save left stays, and is always whole; the next save
// removes the temporary file of one that was killed while it was written.
void tst_TextFile::killedInPlaceSaveKeepsTheOldBytes()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"linked.txt"_s);
    const QByteArray old = lines(16 << 20, 'o');
    // Shorter than the old text, so the file must also shrink for the save to be whole. The cut
    // comes after 226664 lines and 48 bytes, just ahead of the four-byte character, so no
    // character is broken.
    const QByteArray fresh = lines(16 << 20, 'n').left(old.size() - 4096) + "\n";
    put(path, old);
    QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"other.txt"_s)).constData())
            == 0);
    QElapsedTimer timer;
    timer.start();
    // Saves the old text over itself: this takes the time of a whole save and leaves the file as
    // the first run needs it.
    killedsave(path, old, -1);
    // As short as it was seen, as in the atomic case.
    qint64 whole = timer.nsecsElapsed() / 1000;
    QRandomGenerator random(12);
    int killed = 0;
    for (int run = 0; run < 12 || (killed == 0 && run < 40); ++run) {
        const qint64 delay = random.bounded(whole * 3 / 2 + 1);
        timer.start();
        const bool stopped = killedsave(path, fresh, delay);
        killed += stopped;
        if (!stopped)
            whole = std::min(whole, timer.nsecsElapsed() / 1000);
        const QByteArray now = readbytes(path);
        const QStringList left = leftovers(path);
        const QByteArray context = u"killed after %1 µs"_s.arg(delay).toUtf8();
        // Neither text means that the kill came while the file was being written over. Only then
        // must a copy exist; with the old or the new text whole, there may be one or not.
        if (now != old && now != fresh) {
            QVERIFY2(left.size() == 1,
                     qPrintable(
                         u"killed after %1 µs: the file is cut and %2 copies are kept"_s.arg(delay).arg(left.size())));
            QVERIFY2(left.first().startsWith(u".linked.txt.quorrel-kept-"_s), qPrintable(left.first()));
            QVERIFY2(readbytes(dir.filePath(left.first())) == old, context);
        }
        QCOMPARE(TextFile::write(path, old, "UTF-8"), QString());
        // Still two links, so the repairing save has written in place too and not put a new file
        // under one of the names.
        QCOMPARE(statof(path).st_nlink, nlink_t(2));
        // Whatever is left after the next save must be a finished copy. Temporary files have been
        // removed, while a copy is kept even though the file is whole again.
        for (const QString &name : leftovers(path)) {
            QVERIFY2(name.startsWith(u".linked.txt.quorrel-kept-"_s), context + ": " + name.toUtf8());
            QVERIFY2(readbytes(dir.filePath(name)) == old, context + ": " + name.toUtf8() + " is not whole");
            // Removed by hand because no save does it; a second copy in a later run would break
            // the check for exactly one.
            QVERIFY(QFile::remove(dir.filePath(name)));
        }
    }
    QVERIFY2(killed > 0, "no save was killed before it finished");
}

// A name goes only if it is a dot, a file name, ".quorrel-save-" and exactly twelve ASCII letters
// or digits, belongs to a regular file, and no lock is held on it. Each row that stays breaks one
// of these rules.
void tst_TextFile::nextSaveRemovesOnlyAbandonedTemporaryFiles_data()
{
    QTest::addColumn<QString>("name");  // put beside a.txt before it is saved
    QTest::addColumn<bool>("held");  // a lock on it, as a running save holds
    QTest::addColumn<bool>("removed");
    QTest::newRow("abandoned, of the saved file") << u".a.txt.quorrel-save-Ab3dE9Ab3dE9"_s << false << true;
    QTest::newRow("abandoned, of another file") << u".b.txt.quorrel-save-zz09AAzz09AA"_s << false << true;
    // The two dots are right: one hides the temporary file, the other belongs to the saved file's
    // own name, ".profile".
    QTest::newRow("abandoned, of a hidden file") << u"..profile.quorrel-save-000000000000"_s << false << true;
    QTest::newRow("held by a save") << u".a.txt.quorrel-save-Ab3dE9Ab3dE9"_s << true << false;
    QTest::newRow("eleven letters") << u".a.txt.quorrel-save-Ab3dE9Ab3dE"_s << false << false;
    QTest::newRow("thirteen letters") << u".a.txt.quorrel-save-Ab3dE9Ab3dE9x"_s << false << false;
    QTest::newRow("a word of the user's") << u".notes.quorrel-save-backup"_s << false << false;
    QTest::newRow("not a letter or digit") << u".a.txt.quorrel-save-Ab3dE9Ab3d_9"_s << false << false;
    QTest::newRow("not hidden") << u"a.txt.quorrel-save-Ab3dE9Ab3dE9"_s << false << false;
    QTest::newRow("no file name") << u".quorrel-save-Ab3dE9Ab3dE9"_s << false << false;
    QTest::newRow("kept copy") << u".a.txt.quorrel-kept-Ab3dE9Ab3dE9"_s << false << false;
    QTest::newRow("another program's temporary file") << u".a.txt.Ab3dE9Ab3dE9"_s << false << false;
    // The ending has twelve letters, so the name alone would fit; it must stay because it is a
    // folder. The next row does the same with a link.
    QTest::newRow("folder") << u".a.txt.quorrel-save-folderfolder"_s << false << false;
    QTest::newRow("symbolic link") << u".a.txt.quorrel-save-linkedlinked"_s << false << false;
}

// The leftovers of killed saves go with the next save into their folder; what a save still holds,
// and every name that is not exactly one of a save's temporary files, stays.
void tst_TextFile::nextSaveRemovesOnlyAbandonedTemporaryFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, held);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"a.txt"_s), "old\n");
    const QString left = dir.filePath(name);
    if (name.endsWith(u"folderfolder"_s))
        QVERIFY(QDir(dir.path()).mkdir(name));
    else if (name.endsWith(u"linkedlinked"_s))
        QVERIFY(QFile::link(path, left));
    else
        put(left, "part of a save\n");
    // flock locks belong to the open file, not to the process. A save in this same process that
    // opens the file anew therefore meets the lock as it would meet that of another program.
    const int fd = held ? ::open(QFile::encodeName(left).constData(), O_RDONLY | O_CLOEXEC) : -1;
    QVERIFY(!held || ::flock(fd, LOCK_EX | LOCK_NB) == 0);
    const QString error = TextFile::write(path, "new");
    // The lock ends with the descriptor, so it may be closed only after the save.
    if (held)
        ::close(fd);
    QCOMPARE(error, QString());
    QCOMPARE(readbytes(path), "new\n"_ba);
    // exists() follows a link, so a link whose target is gone counts only through isSymLink().
    QCOMPARE(QFileInfo::exists(left) || QFileInfo(left).isSymLink(), !removed);
}

// A real save of a large file, stopped while it writes its temporary file: a save of another file
// into the folder leaves that file alone, and the stopped save, let go on, still succeeds.
void tst_TextFile::runningSaveKeepsItsTemporaryFile()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"large.txt"_s), "old\n");
    const QByteArray fresh = lines(48 << 20, 'n');
    // True when there is exactly one hidden file and it already has bytes: the save is then in the
    // middle of writing its text.
    const auto writing = [&] {
        const QStringList left = leftovers(path);
        return left.size() == 1 && QFileInfo(dir.filePath(left.first())).size() > 0;
    };
    pid_t child = -1;
    // A save can end before it is caught. Its only trace is the new text in the file, which does
    // not matter for the next attempt.
    for (int attempt = 0; attempt < 5 && child < 0; ++attempt)
        child = stoppedsave(path, fresh, writing);
    if (child < 0)
        QSKIP("every save ended before it could be stopped");
    // Listed while the child is stopped, so the list cannot change before the other save runs. It
    // is compared with the one taken after that save.
    const QStringList held = leftovers(path);
    const QString error = TextFile::write(dir.filePath(u"other.txt"_s), "other");
    const QStringList after = leftovers(path);
    // Ended before any check, since a failed one would return and leave a stopped process behind.
    endsave(child, true);
    QCOMPARE(error, QString());
    QVERIFY(istemporary(held.first()));
    QCOMPARE(after, held);
    QVERIFY(readbytes(path) == fresh);
    QCOMPARE(leftovers(path), QStringList());
}

void tst_TextFile::keptCopyOfAKilledSaveIsFound_data()
{
    QTest::addColumn<bool>("readonlyfolder");  // the copy then goes to the cache folder
    QTest::newRow("beside the file") << false;
    QTest::newRow("in the cache folder") << true;
}

// An in-place save killed once its copy of the old text is kept: the copy stays, whole, through
// later saves, and is found for that file alone, not for one of the same name in another folder.
void tst_TextFile::keptCopyOfAKilledSaveIsFound()
{
    QFETCH(bool, readonlyfolder);
    if (readonlyfolder && isroot())
        QSKIP("root may create files in read-only folders; run the tests as a normal user to cover this");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"notes.txt"_s);
    const QByteArray old = lines(32 << 20, 'o');
    put(path, old);
    const QString twin = put(dir.filePath(u"elsewhere/notes.txt"_s), "twin\n");
    const QString neighbour = put(dir.filePath(u"neighbour.txt"_s), "neighbour\n");
    // In a writable folder it takes a second link to make the save write in place. In the other
    // row the folder's missing write permission does that.
    if (!readonlyfolder)
        QVERIFY(::link(QFile::encodeName(path).constData(), QFile::encodeName(dir.filePath(u"link.txt"_s)).constData())
                == 0);
    const QDir kept(readonlyfolder ? cache.keptcopies() : dir.path());
    // In the cache folder the copies carry no leading dot; beside the file they are hidden.
    const QString pattern = readonlyfolder ? u"notes.txt.quorrel-kept-*"_s : u".notes.txt.quorrel-kept-*"_s;
    const auto copied = [&] { return !kept.entryList({pattern}, QDir::Files | QDir::Hidden).isEmpty(); };
    if (readonlyfolder)
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0555) == 0);
    pid_t child = -1;
    for (int attempt = 0; attempt < 5 && child < 0; ++attempt)
        child = stoppedsave(path, lines(32 << 20, 'n'), copied);
    // A stopped child is killed here, so it never gets to the point where it would remove its
    // copy.
    if (child >= 0)
        endsave(child, false);
    // The results are gathered while the folder is still as the row wants it and checked only
    // after chmod. A check in between could return and leave a folder that cannot be deleted.
    const QStringList copies = TextFile::keptcopies(path);
    const QString saved = TextFile::write(path, "later\n");
    const QStringList later = TextFile::keptcopies(path);
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    if (child < 0)
        QSKIP("every save ended before it could be killed");
    QCOMPARE(copies.size(), 1);
    QCOMPARE(QFileInfo(copies.first()).absolutePath(), kept.absolutePath());
    QVERIFY(readbytes(copies.first()) == old);
    QCOMPARE(saved, QString());
    // The later save has neither removed the old copy nor left one of its own.
    QCOMPARE(later, copies);
    // The twin has the same file name in another folder. In the shared cache folder the name alone
    // could not tell the two apart.
    QCOMPARE(TextFile::keptcopies(twin), QStringList());
    QCOMPARE(TextFile::keptcopies(neighbour), QStringList());
    QVERIFY(QFile::remove(copies.first()));
    QCOMPARE(TextFile::keptcopies(path), QStringList());
}

// Makes a main() with a QCoreApplication, so no display is needed. The moc output is included
// below because the class with Q_OBJECT is declared in this source and not in a header.
QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_textfile.moc"
