// A save writes the file it found and no other: names swapped for links or other files while it
// runs, links planted by other users, files of others under the editor's names, a file changed by
// another program since it was read, a disk with no room for a second copy.
#include "childprocess.h"
#include "files/systemcalls.h"
#include "files/textfile.h"
#include "scratchfiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

bool isroot()
{
    return ::geteuid() == 0;
}

// The hidden files of saves in folder: temporary files and kept copies.
QStringList savefiles(const QString &folder)
{
    QStringList names = QDir(folder).entryList({u".*.quorrel-*"_s}, QDir::Files | QDir::Hidden | QDir::System);
    return names;
}

// Runs hook once, right after the save makes its first temporary file: what another user watching
// the folder for it could do at that moment.
class OnTemporaryFile
{
public:
    explicit OnTemporaryFile(std::function<void()> swap)
    {
        hook() = std::move(swap);
        SystemCalls::calls().openat = [](int folder, const char *name, int flags, mode_t mode) {
            const int fd = SystemCalls::real().openat(folder, name, flags, mode);
            if (fd >= 0 && (flags & O_CREAT) && QByteArrayView(name).contains(".quorrel-save-") && hook())
                std::exchange(hook(), nullptr)();
            return fd;
        };
    }
    ~OnTemporaryFile()
    {
        SystemCalls::calls() = SystemCalls::real();
        hook() = nullptr;
    }
    OnTemporaryFile(const OnTemporaryFile &) = delete;
    OnTemporaryFile &operator=(const OnTemporaryFile &) = delete;

    bool ran() const { return !hook(); }

private:
    static std::function<void()> &hook()
    {
        static std::function<void()> swap;
        return swap;
    }
};

void rename(const QString &from, const QString &to)
{
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        qFatal("cannot rename %s", qPrintable(from));
}

void symlink(const QString &target, const QString &link)
{
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) != 0)
        qFatal("cannot link %s", qPrintable(link));
}

// A tmpfs of size bytes mounted on a new folder, unmounted when it goes; empty where no file
// system may be mounted.
class SmallDisk
{
public:
    SmallDisk(const QString &folder, qint64 size)
    {
        QDir().mkpath(folder);
        const QByteArray options = "size=" + QByteArray::number(size);
        if (isroot() && ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", 0, options.constData()) == 0)
            mounted = folder;
    }
    ~SmallDisk()
    {
        if (!mounted.isEmpty())
            ::umount2(QFile::encodeName(mounted).constData(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;

    bool ok() const { return !mounted.isEmpty(); }

private:
    QString mounted;
};

// Numeric users with no accounts: bob, who may write the shared folder, and alice, who edits there.
constexpr uid_t bob = 54321;
constexpr uid_t alice = 54322;

// Becomes user (with bob's group as well, as a member of the shared folder's group would be).
void become(uid_t user)
{
    const gid_t groups[] = {bob};
    if (::setgroups(1, groups) != 0 || ::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0)
        ::_exit(90);
}

// Another user's process that watches folder and, on the first sight of a save's temporary file,
// moves file away and puts a link to victim in its place. Returns once it is watching; -1 when it
// could not watch (then it has ended).
pid_t startswapper(const QString &folder, const QString &file, const QString &victim)
{
    int ready[2];
    if (::pipe(ready) != 0)
        qFatal("cannot make a pipe");
    const pid_t child = ::fork();
    if (child < 0)
        qFatal("cannot fork");
    if (child > 0) {
        ::close(ready[1]);
        char byte = 0;
        const bool watching = ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
        if (watching)
            return child;
        ::waitpid(child, nullptr, 0);
        return -1;
    }
    become(bob);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE) < 0)
        ::_exit(91);
    ::write(ready[1], "r", 1);
    alignas(struct inotify_event) char events[4096];
    struct pollfd waiting
    {
        watch, POLLIN, 0
    };
    while (::poll(&waiting, 1, 10000) == 1) {
        const ssize_t length = ::read(watch, events, sizeof events);
        for (ssize_t at = 0; at < length;) {
            const auto *event = reinterpret_cast<const struct inotify_event *>(events + at);
            if (event->len > 0 && QByteArrayView(event->name, qstrlen(event->name)).contains(".quorrel-save-")) {
                const QByteArray name = QFile::encodeName(file);
                ::rename(name.constData(), (name + ".moved").constData());
                ::symlink(QFile::encodeName(victim).constData(), name.constData());
                ::_exit(0);
            }
            at += ssize_t(sizeof(struct inotify_event)) + event->len;
        }
    }
    ::_exit(92);
}

// Saves text to path as user, in a process of its own; returns the error.
QString saveas(uid_t user, const QString &path, const QByteArray &text, const QString &cache)
{
    const Ended ended = inchild([&] {
        if (user != 0)
            become(user);
        qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
        return TextFile::write(path, text, "UTF-8").toUtf8();
    });
    if (!ended.exited())
        qFatal("the save as another user ended badly: %s", ended.how().constData());
    return QString::fromUtf8(ended.said);
}

}  // namespace

class tst_SaveTarget : public QObject
{
    Q_OBJECT

private slots:
    void swapDuringTheSaveWritesNoOtherFile_data();
    void swapDuringTheSaveWritesNoOtherFile();
    void anotherUserRacingTheSaveWritesNoOtherFile_data();
    void anotherUserRacingTheSaveWritesNoOtherFile();
    void linksOfOthersInStickyFoldersAreNotFollowed();
    void onlyThisUsersFilesAreTheEditors_data();
    void onlyThisUsersFilesAreTheEditors();
    void fileChangedSinceItWasReadIsNotWrittenOver_data();
    void fileChangedSinceItWasReadIsNotWrittenOver();
    void folderThatCannotBeSyncedIsAnError();
    void nearlyFullDiskSavesInPlace_data();
    void nearlyFullDiskSavesInPlace();

private:
    ScratchCache cache;
};

void tst_SaveTarget::swapDuringTheSaveWritesNoOtherFile_data()
{
    QTest::addColumn<bool>("hardlinked");  // written in place
    QTest::addColumn<QString>("swap");
    QTest::addColumn<bool>("saved");  // the file found (wherever it is now) has the new text

    for (const bool hardlinked : {false, true}) {
        const char *route = hardlinked ? "in place" : "atomic";
        QTest::addRow("%s, file swapped for a link to another", route) << hardlinked << u"link"_s << false;
        QTest::addRow("%s, file swapped for another file", route) << hardlinked << u"file"_s << false;
        QTest::addRow("%s, file moved away", route) << hardlinked << u"gone"_s << false;
        // The save goes on in the folder it found, which still holds the file.
        QTest::addRow("%s, folder swapped for a link to another", route) << hardlinked << u"folder"_s << true;
    }
}

// The moment a save's temporary file appears, another user swaps names: the text goes into the
// file the save found, or nowhere, never into the file a new name leads to.
void tst_SaveTarget::swapDuringTheSaveWritesNoOtherFile()
{
    QFETCH(bool, hardlinked);
    QFETCH(QString, swap);
    QFETCH(bool, saved);
    QTemporaryDir dir;
    const QString folder = dir.filePath(u"shared"_s);
    const QString path = put(folder + u"/notes.txt"_s, "bob's notes\n");
    if (hardlinked)
        hardlink(path, folder + u"/second name.txt"_s);
    const QString victim = put(dir.filePath(u"private/authorized_keys"_s), "alice's key\n");
    const QString moved = dir.filePath(u"moved"_s);
    OnTemporaryFile watcher([&] {
        if (swap == u"folder") {
            rename(folder, moved);
            symlink(QFileInfo(victim).path(), folder);
            return;
        }
        rename(path, dir.filePath(u"notes, moved.txt"_s));
        if (swap == u"link")
            symlink(victim, path);
        else if (swap == u"file")
            put(path, "someone else's\n");
    });
    const QString error = TextFile::write(path, "new text");
    QVERIFY(watcher.ran());
    QCOMPARE(readbytes(victim), "alice's key\n"_ba);
    QCOMPARE(QDir(QFileInfo(victim).path()).entryList(QDir::Files | QDir::Hidden), QStringList(u"authorized_keys"_s));
    if (saved) {
        QCOMPARE(error, QString());
        QCOMPARE(readbytes(moved + u"/notes.txt"_s), "new text\n"_ba);
        QCOMPARE(savefiles(moved), QStringList());
        return;
    }
    QCOMPARE(
        error,
        u"Cannot write '%1': it was moved or replaced while it was being saved, so nothing was written to it"_s.arg(
            path));
    QCOMPARE(readbytes(dir.filePath(u"notes, moved.txt"_s)), "bob's notes\n"_ba);
    if (swap == u"file")
        QCOMPARE(readbytes(path), "someone else's\n"_ba);
    QCOMPARE(savefiles(folder), QStringList());
    QCOMPARE(QDir(cache.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void tst_SaveTarget::anotherUserRacingTheSaveWritesNoOtherFile_data()
{
    QTest::addColumn<uid_t>("saver");
    QTest::addColumn<bool>("sticky");  // a sticky folder anyone may write, else bob's group's folder
    QTest::addColumn<bool>("hardlinked");  // bob gave his file a second name: it is written in place
    QTest::newRow("root saves bob's file in a sticky folder") << uid_t(0) << true << false;
    QTest::newRow("root saves bob's hard-linked file in a sticky folder") << uid_t(0) << true << true;
    QTest::newRow("root saves bob's hard-linked file in his group's folder") << uid_t(0) << false << true;
    QTest::newRow("alice saves bob's file in his group's folder") << alice << false << false;
    QTest::newRow("alice saves bob's hard-linked file in his group's folder") << alice << false << true;
}

// Bob, who may write the folder, watches it with inotify and swaps his file for a link to a file
// of the saver's the moment a save's temporary file appears: whenever the swap lands, the saver's
// file keeps its bytes, and bob's file holds its old text or the new one.
void tst_SaveTarget::anotherUserRacingTheSaveWritesNoOtherFile()
{
    QFETCH(uid_t, saver);
    QFETCH(bool, sticky);
    QFETCH(bool, hardlinked);
    if (!isroot())
        QSKIP("needs root, to act as other users");
    QTemporaryDir dir;
    const QByteArray top = QFile::encodeName(dir.path());
    QVERIFY(::chmod(top.constData(), 0755) == 0);
    const QString shared = dir.filePath(u"shared"_s);
    QVERIFY(QDir().mkdir(shared));
    const QByteArray folder = QFile::encodeName(shared);
    QVERIFY(::chown(folder.constData(), 0, bob) == 0);
    QVERIFY(::chmod(folder.constData(), sticky ? 01777 : 02770) == 0);
    const QString path = put(shared + u"/notes.txt"_s, "bob's notes\n");
    QVERIFY(::chown(QFile::encodeName(path).constData(), bob, bob) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0664) == 0);
    if (hardlinked)
        hardlink(path, shared + u"/notes, second name.txt"_s);
    const QString home = dir.filePath(u"home"_s);
    const QString victim = put(home + u"/.ssh/authorized_keys"_s, "the saver's key\n");
    QVERIFY(::chmod(QFile::encodeName(victim).constData(), saver == 0 ? 0440 : 0600) == 0);
    const QString savercache = home + u"/.cache"_s;
    QVERIFY(QDir().mkpath(savercache));
    for (const QString &owned : {home, home + u"/.ssh"_s, victim, savercache})
        QVERIFY(::chown(QFile::encodeName(owned).constData(), saver, saver) == 0);

    const pid_t swapper = startswapper(shared, path, victim);
    QVERIFY2(swapper > 0, "bob cannot watch the shared folder (can other users reach the temporary folder?)");
    const QString error = saveas(saver, path, "the saver's new text for bob", savercache);
    int status = 0;
    QCOMPARE(::waitpid(swapper, &status, 0), swapper);
    QVERIFY2(WIFEXITED(status) && WEXITSTATUS(status) == 0, "bob never saw the temporary file");
    QCOMPARE(readbytes(victim), "the saver's key\n"_ba);
    QVERIFY(error.isEmpty() || error.contains(u"moved or replaced"_s));
    const QByteArray bobs = readbytes(path + u".moved"_s);
    QVERIFY2(bobs == "bob's notes\n" || bobs == "the saver's new text for bob\n", bobs.constData());
    QCOMPARE(QDir(shared).entryList({u".*"_s}, QDir::Files | QDir::Hidden | QDir::System), QStringList());
}

// The kernel follows the links of a path, and so keeps its guard: in a sticky folder that anyone
// may write, a link of another user's is not followed for root.
void tst_SaveTarget::linksOfOthersInStickyFoldersAreNotFollowed()
{
    if (!isroot())
        QSKIP("needs root, for a link owned by another user");
    QFile guard(u"/proc/sys/fs/protected_symlinks"_s);
    if (!guard.open(QIODevice::ReadOnly) || guard.readAll().trimmed() != "1")
        QSKIP("the kernel's protected_symlinks is off on this machine");
    QTemporaryDir dir;
    const QString sticky = dir.filePath(u"tmp"_s);
    QVERIFY(QDir().mkdir(sticky));
    QVERIFY(::chmod(QFile::encodeName(sticky).constData(), 01777) == 0);
    const QString victim = put(dir.filePath(u"shadow"_s), "secret\n");
    const QString link = sticky + u"/notes.txt"_s;
    symlink(victim, link);
    QVERIFY(::lchown(QFile::encodeName(link).constData(), 65534, 65534) == 0);
    QCOMPARE(TextFile::write(link, "planted"), u"[Errno 13] Permission denied: '%1'"_s.arg(link));
    QCOMPARE(readbytes(victim), "secret\n"_ba);
}

void tst_SaveTarget::onlyThisUsersFilesAreTheEditors_data()
{
    QTest::addColumn<QString>("name");  // put beside mine.txt
    QTest::addColumn<QString>("what");  // ours, another user's, a link
    QTest::addColumn<bool>("editors");  // listed as a kept copy, or removed as a leftover

    QTest::newRow("kept copy") << u".mine.txt.quorrel-kept-Ab3dE9Ab3dE9"_s << u"ours"_s << true;
    QTest::newRow("kept copy of another user's") << u".mine.txt.quorrel-kept-B00000000000"_s << u"other"_s << false;
    QTest::newRow("link to a secret as a kept copy") << u".mine.txt.quorrel-kept-B00000000001"_s << u"link"_s << false;
    QTest::newRow("an older program's name") << u".mine.txt.backup-B00000"_s << u"ours"_s << false;
    QTest::newRow("leftover") << u".mine.txt.quorrel-save-Ab3dE9Ab3dE9"_s << u"ours"_s << true;
    QTest::newRow("leftover of another user's") << u".bob.txt.quorrel-save-Ab3dE9Ab3dE9"_s << u"other"_s << false;
    QTest::newRow("the user's own backup") << u".notes.quorrel-save-backup"_s << u"ours"_s << false;
}

// Another user who may write the folder plants files under the names of the editor's own: a save
// removes none of them, and opening lists none as a kept copy.
void tst_SaveTarget::onlyThisUsersFilesAreTheEditors()
{
    QFETCH(QString, name);
    QFETCH(QString, what);
    QFETCH(bool, editors);
    if (what == u"other" && !isroot())
        QSKIP("needs root, to give a file to another user");
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"mine.txt"_s), "mine\n");
    const QString planted = dir.filePath(name);
    if (what == u"link")
        symlink(put(dir.filePath(u"secret"_s), "secret\n"), planted);
    else
        put(planted, "planted\n");
    if (what == u"other")
        QVERIFY(::chown(QFile::encodeName(planted).constData(), 65534, 65534) == 0);
    const bool copy = name.contains(u"-kept-"_s) || name.contains(u".backup-"_s);
    if (copy) {
        QCOMPARE(TextFile::keptcopies(path), editors ? QStringList(planted) : QStringList());
        return;
    }
    QCOMPARE(TextFile::write(path, "saved"), QString());
    QCOMPARE(QFileInfo(planted).exists(), !editors);
}

void tst_SaveTarget::fileChangedSinceItWasReadIsNotWrittenOver_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("changed");
    QTest::newRow("nothing") << u"none"_s << false;
    QTest::newRow("a line added") << u"append"_s << true;
    QTest::newRow("replaced by a file of the same size") << u"replace"_s << true;
    QTest::newRow("written again, same bytes, later") << u"touch"_s << true;
    QTest::newRow("removed") << u"remove"_s << false;
}

// A save of a document says so when the file is no longer what was read or last saved, and writes
// nothing; the stamp a save returns is the one the next read finds.
void tst_SaveTarget::fileChangedSinceItWasReadIsNotWrittenOver()
{
    QFETCH(QString, change);
    QFETCH(bool, changed);
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "first\n");
    const TextFile::Decoded read = TextFile::read(path);
    QVERIFY(read.ok());
    if (change == u"append") {
        put(path, "first\nadded by another program\n");
    } else if (change == u"replace") {
        put(dir.filePath(u"other"_s), "fresh\n");
        rename(dir.filePath(u"other"_s), path);
    } else if (change == u"touch") {
        const struct timespec later[2] = {{0, UTIME_OMIT}, {read.stamp.modified / 1000000000 + 5, 0}};
        QVERIFY(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), later, 0) == 0);
    } else if (change == u"remove") {
        QVERIFY(QFile::remove(path));
    }
    const QByteArray before = QFileInfo::exists(path) ? readbytes(path) : QByteArray();
    const QByteArrayView text = "mine";
    const Files::Saved saved = TextFile::save(path, std::span(&text, 1), read.stamp);
    QCOMPARE(saved.changed, changed);
    if (changed) {
        QCOMPARE(saved.error(), QString());
        QCOMPARE(readbytes(path), before);
        return;
    }
    QCOMPARE(saved.error(), QString());
    QCOMPARE(readbytes(path), "mine\n"_ba);
    QCOMPARE(saved.stamp, TextFile::read(path).stamp);
    const Files::Saved again = TextFile::save(path, std::span(&text, 1), saved.stamp);
    QVERIFY(!again.changed && again.error().isEmpty());
}

// A folder sync that fails after the rename leaves the new text under the name, but a power cut
// could still take the name back: the save is not reported as done.
void tst_SaveTarget::folderThatCannotBeSyncedIsAnError()
{
    QTemporaryDir dir;
    const QString path = put(dir.filePath(u"notes.txt"_s), "old\n");
    SystemCalls::calls().fsync = [](int fd) {
        struct stat info;
        if (::fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
            errno = EIO;
            return -1;
        }
        return SystemCalls::real().fsync(fd);
    };
    const QString error = TextFile::write(path, "new");
    SystemCalls::calls() = SystemCalls::real();
    QCOMPARE(error,
             u"Cannot be sure that '%1' is saved: its folder could not be synced ([Errno 5] Input/output error: "
             u"'%2'), so after a power cut the file may hold its old text; save it again"_s.arg(path, dir.path()));
    QCOMPARE(savefiles(dir.path()), QStringList());
}

void tst_SaveTarget::nearlyFullDiskSavesInPlace_data()
{
    QTest::addColumn<bool>("hardlinked");  // in place from the start
    QTest::addColumn<bool>("cachefits");
    QTest::newRow("the kept copy fits in the cache folder") << false << true;
    QTest::newRow("the kept copy fits nowhere") << false << false;
    QTest::newRow("hard-linked, the kept copy fits in the cache folder") << true << true;
    QTest::newRow("hard-linked, the kept copy fits nowhere") << true << false;
}

// A file that fills most of its disk, saved with a few bytes more: there is no room for a second
// whole copy beside it, so it is written in place with its old text kept in the cache folder, and
// where that has no room either, the file is left as it was.
void tst_SaveTarget::nearlyFullDiskSavesInPlace()
{
    QFETCH(bool, hardlinked);
    QFETCH(bool, cachefits);
    QTemporaryDir dir;
    const SmallDisk disk(dir.filePath(u"disk"_s), 1 << 20);
    if (!disk.ok())
        QSKIP("needs root, to mount a small tmpfs");
    const SmallDisk smallcache(dir.filePath(u"cache"_s), 64 << 10);
    if (!cachefits)
        qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(u"cache"_s)));
    const QByteArray old = QByteArray("a line of the log\n").repeated(700 << 10 >> 4).left(700 << 10);
    const QString path = put(dir.filePath(u"disk/log.txt"_s), old);
    if (hardlinked)
        hardlink(path, dir.filePath(u"disk/second name.txt"_s));
    const ino_t inode = statof(path).st_ino;
    const QByteArray text = old + "8 bytes";
    const QString error = TextFile::write(path, text);
    cache.use();
    QCOMPARE(savefiles(dir.filePath(u"disk"_s)), QStringList());
    if (cachefits) {
        QCOMPARE(error, QString());
        QVERIFY(readbytes(path) == text + '\n');
        QCOMPARE(statof(path).st_ino, inode);
        QCOMPARE(QDir(cache.keptcopies()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QVERIFY2(error.startsWith(u"Cannot write '%1': no copy of its old text could be kept"_s.arg(path)),
             qPrintable(error));
    QVERIFY(readbytes(path) == old);
}

QTEST_GUILESS_MAIN(tst_SaveTarget)
#include "tst_savetarget.moc"
