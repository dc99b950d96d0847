// Reading whole files and saving over them without losing the old bytes.
#include "diskfile.h"
#include "progress.h"
#include "systemcalls.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace DiskFile {

namespace {

using Pieces = std::span<const QByteArrayView>;

QString systemerror(int error, const QString &path)
{
    return u"[Errno %1] %2: '%3'"_s.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

QString stoppedsave(const QString &path)
{
    return u"Saving '%1' was stopped; the file is as it was"_s.arg(path);
}

QString changederror(const QString &path)
{
    return u"Cannot write '%1': it was moved or replaced while it was being saved, so nothing was written to it"_s.arg(path);
}

// An errno-like value of the save's own: the file that was found is no longer under its name.
constexpr int movedaway = -1;

QString saveerror(int error, const QString &path)
{
    if (error == movedaway)
        return changederror(path);
    return error == ECANCELED ? stoppedsave(path) : systemerror(error, path);
}

Saved unsaved(const QString &error)
{
    Saved saved;
    saved.error = error;
    return saved;
}

// An open descriptor, closed through the table when it goes.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : number(fd) {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor &&other) noexcept : number(std::exchange(other.number, -1)) {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        if (this != &other) {
            close();
            number = std::exchange(other.number, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int fd() const { return number; }
    bool isopen() const { return number >= 0; }
    int release() { return std::exchange(number, -1); }
    void close()
    {
        if (number >= 0)
            SystemCalls::calls().close(std::exchange(number, -1));
    }

private:
    int number = -1;
};

Stamp stampof(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

bool samefile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// What a file is, for the error that refuses to read or write it.
QString kind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return u"a FIFO (named pipe)"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode))
        return u"a character device"_s;
    if (S_ISBLK(mode))
        return u"a block device"_s;
    return u"a special file"_s;
}

// Only regular files are read and written: reading a device may never end, writing to a FIFO
// would hand the text to whatever program reads it, and neither holds text that could be put back.
QString notregularerror(const char *verb, const QString &path, mode_t mode)
{
    return u"Cannot %1 '%2': it is %3, not a regular file"_s.arg(QLatin1StringView(verb), path, kind(mode));
}

struct Bytes
{
    enum Problem { none, systemcall, notregular, toolarge, outofmemory, stopped };

    ByteBlock block;
    qsizetype size = 0;
    Problem problem = none;
    int error = 0;      // systemcall: the errno of the failed call
    mode_t mode = 0;    // notregular: what the file is
    qint64 length = 0;  // toolarge, outofmemory: the file's length, as far as it is known
    qint64 available = -1;  // outofmemory: the memory the system said it could give

    QByteArrayView text() const { return {block.data(), size}; }
};

Bytes failedcall(int error)
{
    Bytes bytes;
    bytes.problem = Bytes::systemcall;
    bytes.error = error;
    return bytes;
}

Bytes refusal(Bytes::Problem problem, qint64 length)
{
    Bytes bytes;
    bytes.problem = problem;
    bytes.length = length;
    return bytes;
}

Bytes notregular(mode_t mode)
{
    Bytes bytes;
    bytes.problem = Bytes::notregular;
    bytes.mode = mode;
    return bytes;
}

// A regular file, opened, with its size; or, with fd < 0, why not: the errno of the failed call,
// or what the file is (mode) when it is not a regular file.
struct Opened
{
    int fd = -1;
    int error = 0;
    mode_t mode = 0;
    off_t size = 0;
    struct stat info {};
};

// With O_NONBLOCK, because opening a FIFO would otherwise wait, the window frozen, for a program at
// its other end that may never come. What is not a regular file is closed again at once, untouched.
Opened openregular(const QByteArray &name, int flags)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Opened opened;
    opened.fd = system.open(name.constData(), flags | O_CLOEXEC | O_NONBLOCK, 0);
    if (opened.fd < 0) {
        opened.error = errno;
        // A socket, a FIFO opened for writing with no reader, or a device without its driver
        // cannot be opened at all: say what it is.
        struct stat info;
        if (opened.error == ENXIO && system.stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
            opened.error = 0;
            opened.mode = info.st_mode;
        }
        return opened;
    }
    struct stat &info = opened.info;
    if (system.fstat(opened.fd, &info) != 0)
        opened.error = errno;
    else if (S_ISDIR(info.st_mode))
        opened.error = EISDIR;
    else if (!S_ISREG(info.st_mode))
        opened.mode = info.st_mode;
    else
        opened.size = info.st_size;
    if (opened.error || opened.mode) {
        // Nothing was read or written through it: closing it cannot lose anything.
        system.close(opened.fd);
        opened.fd = -1;
    }
    return opened;
}

// Read in pieces of this size, so that progress is shown and a stop is heard between them.
constexpr qsizetype readpiece = 8 * 1024 * 1024;

Bytes toolittlememory(qint64 length, qint64 available)
{
    Bytes refused = refusal(Bytes::outofmemory, length);
    refused.available = available;
    return refused;
}

// Reads an open regular file of size bytes whole, from where the descriptor stands, after checking
// that it fits. A file that says it is empty and never ends (some of /proc) stops at the same check.
Bytes readopen(int fd, qint64 size, qsizetype limit, Progress &progress)
{
    if (size > limit)
        return refusal(Bytes::toolarge, size);
    const qint64 available = SystemCalls::calls().memavailable();
    const auto fits = [available](qint64 length) { return available < 0 || memoryfor(length) <= available; };
    if (!fits(size))
        return toolittlememory(size, available);
    Bytes bytes;
    // One byte more than the size, so that the end of the file is seen without growing the block.
    bytes.block = ByteBlock::allocate(size + 1);
    if (bytes.block.isnull())
        return refusal(Bytes::outofmemory, size);
    // Files of the kernel's pseudo-file systems say they are empty and are not: read to the end.
    for (;;) {
        if (bytes.size == bytes.block.capacity()) {
            const qsizetype grown = bytes.block.capacity() * 2;
            if (!fits(grown))
                return toolittlememory(bytes.size, available);
            if (!bytes.block.reserve(grown))
                return refusal(Bytes::outofmemory, bytes.size);
        }
        const qsizetype wanted = std::min(bytes.block.capacity() - bytes.size, readpiece);
        const ssize_t count = SystemCalls::calls().read(fd, bytes.block.data() + bytes.size, size_t(wanted));
        if (count == 0)
            return bytes;
        if (count < 0 && errno != EINTR)
            return failedcall(errno);
        bytes.size += std::max<ssize_t>(count, 0);
        if (bytes.size > limit)
            return refusal(Bytes::toolarge, bytes.size);
        if (!progress.advance(Progress::reading, bytes.size, size))
            return refusal(Bytes::stopped, bytes.size);
    }
}

// Refuses what cannot end or cannot fit, before reading it.
Bytes loadbytes(const QByteArray &name, qsizetype limit, Stamp &stamp, Progress &progress)
{
    const Opened opened = openregular(name, O_RDONLY);
    if (opened.mode)
        return notregular(opened.mode);
    if (opened.fd < 0)
        return failedcall(opened.error);
    stamp = stampof(opened.info);
    Bytes bytes = readopen(opened.fd, opened.size, limit, progress);
    // Everything read is in memory already: closing a file that was only read cannot lose it.
    SystemCalls::calls().close(opened.fd);
    return bytes;
}

QString readerror(const Bytes &bytes, const QString &path)
{
    switch (bytes.problem) {
    case Bytes::none:
        return {};
    case Bytes::systemcall:
        return systemerror(bytes.error, path);
    case Bytes::notregular:
        return notregularerror("read", path, bytes.mode);
    case Bytes::toolarge:
        return toolarge(path, bytes.length);
    case Bytes::outofmemory:
        return bytes.available < 0 ? outofmemory(path, bytes.length) : outofmemory(path, bytes.length, bytes.available);
    case Bytes::stopped:
        return stopped(path);
    }
    return {};
}

qint64 totalsize(Pieces pieces)
{
    qint64 size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    return size;
}

// Written in pieces of this size, so that progress is shown and a stop is heard between them.
constexpr qsizetype writepiece = 8 * 1024 * 1024;

// Returns 0, the errno of the failed write, or ECANCELED when progress said to stop.
int writeall(int fd, Pieces pieces, Progress &progress = Progress::none(), Progress::Phase phase = Progress::writing)
{
    const qint64 total = totalsize(pieces);
    qint64 done = 0;
    for (const QByteArrayView piece : pieces) {
        qsizetype written = 0;
        while (written < piece.size()) {
            const size_t wanted = size_t(std::min(piece.size() - written, writepiece));
            const ssize_t count = SystemCalls::calls().write(fd, piece.data() + written, wanted);
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return count < 0 ? errno : EIO;  // a write that takes nothing would never finish
            written += count;
            done += count;
            // What was written before waits to be on disk, what was just written starts going
            // there: the save goes at the disk's pace and shows it, and the last fsync is short.
            SystemCalls::calls().syncfilerange(fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE);
            if (!progress.advance(phase, done, total))
                return ECANCELED;
        }
    }
    return 0;
}

// The bytes from begin to end of the pieces taken as one.
std::vector<QByteArrayView> slice(Pieces pieces, qint64 begin, qint64 end)
{
    std::vector<QByteArrayView> part;
    qint64 at = 0;
    for (const QByteArrayView piece : pieces) {
        const qint64 from = std::clamp<qint64>(begin - at, 0, piece.size());
        const qint64 to = std::clamp<qint64>(end - at, 0, piece.size());
        if (from < to)
            part.push_back(piece.sliced(from, to - from));
        at += piece.size();
    }
    return part;
}

// Whether the process may write a file of length bytes (its RLIMIT_FSIZE): a write past the limit
// fails, and in place that would come after old bytes had changed.
bool withinfilelimit(qint64 length)
{
    struct rlimit limit;
    return SystemCalls::calls().getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
           || rlim_t(length) <= limit.rlim_cur;
}

bool nosuchcall(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS;
}

// What writing over a file came to: the errno of the failed call, and whether any of its old bytes
// may have changed.
struct Overwritten
{
    int error = 0;
    bool touched = false;
};

// Room for length bytes before any old byte changes, so that a full disk fails the save while the
// file is as it was: the file system reserves it, or, where it cannot, the bytes past the old end
// are written first, where they change no old byte, and cut off again if they fail. Sets how many
// bytes from the start are still to be written.
Overwritten reserve(int fd, qint64 oldsize, Pieces pieces, qint64 length, qint64 &head)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    head = length;
    // Kept at its size, so that a process killed now leaves the old bytes alone, and no zeros after them.
    if (length == 0 || system.fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return {};
    const int error = errno;
    if (!nosuchcall(error)) {
        // Gives back what a reservation that failed part way may hold past the old end.
        system.ftruncate(fd, oldsize);
        return {error, false};
    }
    if (length <= oldsize)
        return {};
    head = oldsize;
    int failed = system.lseek(fd, oldsize, SEEK_SET) < 0 ? errno : 0;
    if (!failed)
        failed = writeall(fd, slice(pieces, oldsize, length));
    if (!failed)
        return {};
    return {failed, system.ftruncate(fd, oldsize) != 0};
}

// Replaces the contents of the open regular file of oldsize bytes. It is not cut to nothing first:
// it takes its new length only once the new bytes are written.
Overwritten overwrite(int fd, qint64 oldsize, Pieces pieces, Progress &progress = Progress::none())
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const qint64 length = totalsize(pieces);
    qint64 head = 0;
    Overwritten written = reserve(fd, oldsize, pieces, length, head);
    if (written.error)
        return written;
    if (system.lseek(fd, 0, SEEK_SET) < 0) {
        const int error = errno;
        // What a reservation without the file system's help wrote past the old end goes again.
        return {error, system.ftruncate(fd, oldsize) != 0};
    }
    written.touched = true;
    written.error = writeall(fd, slice(pieces, 0, head), progress);
    if (!written.error && system.ftruncate(fd, length) != 0)
        written.error = errno;
    if (!written.error && system.fsync(fd) != 0)
        written.error = errno;
    return written;
}

int syncfolder(int folder)
{
    return SystemCalls::calls().fsync(folder) == 0 ? 0 : errno;
}

// The temporary files of saves are ".NAME.quorrel-save-" and twelve letters or digits; kept copies
// are ".NAME.quorrel-kept-" and twelve (in the cache folder "NAME.quorrel-kept-", a mark of the
// folder, "-" and twelve). A name of a user's own is not of that form by chance.
constexpr char temporarymark[] = ".quorrel-save-";
constexpr char keptmark[] = ".quorrel-kept-";
constexpr qsizetype uniquelength = 12;

bool isunique(QByteArrayView part)
{
    const auto letterordigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return part.size() == uniquelength && std::all_of(part.begin(), part.end(), letterordigit);
}

QByteArray unique()
{
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QByteArray part(uniquelength, Qt::Uninitialized);
    for (char &c : part)
        c = letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))];
    return part;
}

bool istemporary(QByteArrayView name)
{
    const qsizetype tail = QByteArrayView(temporarymark).size() + uniquelength;
    return name.size() > tail + 1 && name.startsWith('.') && name.last(tail).startsWith(temporarymark)
           && isunique(name.last(uniquelength));
}

// Only this user's own regular files count as the editor's: another user's file, or a link planted
// under such a name, is neither listed nor removed.
bool isours(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// A new file in folder, open, and its name there.
struct Temporary
{
    Descriptor file;
    QByteArray name;
    QByteArrayView letters() const { return QByteArrayView(name).last(uniquelength); }
};

// Makes a file of a new name in folder, readable by this user alone: never through a link, never
// one that exists. Returns 0 or the errno of the failed call.
int makeunique(int folder, const QByteArray &start, Temporary &made)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        made.name = start + unique();
        made.file = Descriptor(SystemCalls::calls().openat(folder, made.name.constData(),
                                                           O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (made.file.isopen())
            return 0;
        if (errno != EEXIST)
            return errno;
    }
    return EEXIST;
}

// A temporary file beside the file called name, locked for as long as it stays open, so that a
// save cleaning the folder can tell it from what a killed save left. Returns 0 or an errno.
int maketemporary(int folder, const QByteArray &name, Temporary &made)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // Between its making and its lock, another save cleaning the folder may take the new file for a
    // leftover and remove it: then another is made. Where there are no locks, there is no cleaning
    // either, and the file is used unlocked.
    for (int attempt = 1;; ++attempt) {
        if (const int error = makeunique(folder, '.' + name + temporarymark, made))
            return error;
        struct stat info;
        const bool locked = system.flock(made.file.fd(), LOCK_EX | LOCK_NB) == 0;
        const bool taken = locked ? system.fstat(made.file.fd(), &info) == 0 && info.st_nlink == 0 : errno == EWOULDBLOCK;
        if (!taken || attempt == 3)
            return 0;
    }
}

// Gives a finished file its name in folder, where nothing of that name may be yet. Returns 0, an
// errno, or movedaway when another file has the name.
int renamefresh(int folder, const QByteArray &from, const QByteArray &to)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    if (system.renameat(folder, from.constData(), folder, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno == EEXIST)
        return movedaway;
    if (errno != EINVAL)
        return errno;
    // A file system that cannot rename without replacing: the name is looked at just before.
    struct stat named;
    if (system.fstatat(folder, to.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0)
        return movedaway;
    if (errno != ENOENT)
        return errno;
    return system.renameat(folder, from.constData(), folder, to.constData(), 0) == 0 ? 0 : errno;
}

// The names in folder that keep(name) accepts; empty when it cannot be listed.
template<typename Keep>
QByteArrayList listfolder(int folder, Keep keep)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    QByteArrayList names;
    Descriptor again(system.openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!again.isopen())
        return names;
    DIR *listing = system.fdopendir(again.fd());
    if (!listing)
        return names;
    again.release();  // the listing has it now
    while (const dirent *entry = system.readdir(listing)) {
        if (keep(QByteArrayView(entry->d_name)))
            names << entry->d_name;
    }
    system.closedir(listing);
    return names;
}

// Removes the temporary files in folder that no save holds: those of this user's saves that were
// killed. What cannot be listed, opened, locked or checked stays; a name of any other form, and a
// file of another user's, is never touched.
void removeleftovers(int folder)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    for (const QByteArray &name : listfolder(folder, istemporary)) {
        // For writing: a temporary file has the permission bits of the file it replaces, which its
        // user may write, but not always read.
        const Descriptor file(system.openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
        if (!file.isopen())
            continue;
        // Locked while its name still leads to it: no save holds it, and none will use it now.
        struct stat opened;
        struct stat named;
        if (system.flock(file.fd(), LOCK_EX | LOCK_NB) == 0 && system.fstat(file.fd(), &opened) == 0 && isours(opened)
            && system.fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 && samefile(named, opened))
            system.unlinkat(folder, name.constData(), 0);
    }
}

// A kept copy of a file's old text: its folder (open) and its name there.
struct Kept
{
    Descriptor cache;      // the cache folder, when the copy is there
    int folder = -1;       // the folder of the copy: the file's own, or cache
    QByteArray folderpath;
    QByteArray name;
    int error = 0;         // errno of the last failed call: no copy was kept

    QByteArray path() const { return folderpath + '/' + name; }
};

// Writes bytes to a temporary file in kept.folder and syncs it, and only then names it prefix and
// the temporary file's twelve letters, so that a copy under such a name is always whole; the
// folder is synced too, so that the name lasts. Returns 0 or the errno of the failed call, and then
// leaves no file behind.
int writecopy(Kept &kept, const QByteArray &name, const QByteArray &prefix, QByteArrayView bytes, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Temporary temporary;
    if (const int error = maketemporary(kept.folder, name, temporary))
        return error;
    kept.name = prefix + temporary.letters().toByteArray();
    int error = writeall(temporary.file.fd(), Pieces(&bytes, 1), progress, Progress::copying);
    if (!error && system.fsync(temporary.file.fd()) != 0)
        error = errno;
    if (!error)
        error = renamefresh(kept.folder, temporary.name, kept.name);
    if (error == movedaway)
        error = EEXIST;  // an older copy that happens to have the same letters stays as it is
    if (error) {
        system.unlinkat(kept.folder, temporary.name.constData(), 0);
    } else if ((error = syncfolder(kept.folder))) {
        system.unlinkat(kept.folder, kept.name.constData(), 0);
    }
    // Closed, and so unlocked, only once it has its name or is gone; its bytes are synced already.
    return error;
}

// $XDG_CACHE_HOME/quorrel-editor, else ~/.cache/quorrel-editor; empty without a home.
QByteArray cachepath()
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return {};
        base = home + "/.cache";
    }
    return base + "/quorrel-editor";
}

// The cache folder, made when missing, opened; it must be this user's own folder, not a link.
Descriptor opencache(const QByteArray &folder, int &error)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    error = folder.isEmpty() ? ENOENT : 0;
    for (const QByteArray &made : {folder.left(folder.lastIndexOf('/')), folder}) {
        if (!error && system.mkdir(made.constData(), 0700) != 0 && errno != EEXIST)
            error = errno;
    }
    if (error)
        return {};
    Descriptor opened(system.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    struct stat info;
    if (!opened.isopen() || system.fstat(opened.fd(), &info) != 0)
        error = errno;
    else if (info.st_uid != ::geteuid())
        error = EPERM;
    return error ? Descriptor() : std::move(opened);
}

// The start of the names of a file's kept copies: hidden beside it; in the cache folder, with a
// mark of its folder, where files of the same name from other folders keep theirs too.
QByteArray besideprefix(const QByteArray &name)
{
    return '.' + name + keptmark;
}

QByteArray cacheprefix(const QByteArray &folder, const QByteArray &name)
{
    return name + keptmark + QCryptographicHash::hash(folder, QCryptographicHash::Sha256).toHex().left(8) + '-';
}

// The file a save writes and the folder that holds it, each open: found once by its path, then
// reached only through these descriptors and names relative to the folder.
struct Target
{
    Descriptor file;        // open for writing, and for reading where the user may; none for a new file
    bool readable = false;
    struct stat info {};    // of the file, when it exists
    Descriptor folder;
    QByteArray folderpath;  // for messages, and the marks of kept copies in the cache folder
    QByteArray name;        // the file's name in its folder

    bool exists() const { return file.isopen(); }
    qint64 size() const { return info.st_size; }
};

// 0 while the folder still holds the file found under its name; else movedaway, or the errno of
// the failed call.
int stillnamed(const Target &target)
{
    struct stat named;
    if (SystemCalls::calls().fstatat(target.folder.fd(), target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? movedaway : errno;
    return samefile(named, target.info) ? 0 : movedaway;
}

// A synced copy of the old bytes, so that a process killed while writing over the only copy
// loses nothing: beside the file, where the user will look, else in the user's cache folder (also
// when the file's disk has no room for it). The copy is readable by the program's user alone.
Kept keepcopy(const Target &target, QByteArrayView old, Progress &progress)
{
    Kept kept;
    kept.folder = target.folder.fd();
    kept.folderpath = target.folderpath;
    kept.error = writecopy(kept, target.name, besideprefix(target.name), old, progress);
    if (!kept.error || kept.error == ECANCELED)
        return kept;
    kept.folderpath = cachepath();
    kept.cache = opencache(kept.folderpath, kept.error);
    if (kept.error)
        return kept;
    kept.folder = kept.cache.fd();
    removeleftovers(kept.folder);
    kept.error = writecopy(kept, target.name, cacheprefix(target.folderpath, target.name), old, progress);
    return kept;
}

// The copies in folder whose names are prefix and twelve letters or digits, with when each was made.
void copiesin(const QByteArray &folderpath, int folder, const QByteArray &prefix, std::vector<std::pair<qint64, QString>> &copies)
{
    const auto named = [&prefix](QByteArrayView name) { return name.startsWith(prefix) && isunique(name.sliced(prefix.size())); };
    for (const QByteArray &name : listfolder(folder, named)) {
        struct stat info;
        if (SystemCalls::calls().fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && isours(info))
            copies.emplace_back(stampof(info).modified, QFile::decodeName(folderpath + '/' + name));
    }
}

// The old text of a file written in place: in memory, and kept on disk until the new text is.
struct Previous
{
    Bytes bytes;
    Kept kept;
    QString error;  // the file was left as it was
};

Previous keepprevious(const Target &target, const QString &path, Progress &progress)
{
    Previous previous;
    previous.bytes = readopen(target.file.fd(), target.size(), std::numeric_limits<qsizetype>::max(), progress);
    if (previous.bytes.problem == Bytes::stopped) {
        previous.error = stoppedsave(path);
    } else if (previous.bytes.problem == Bytes::outofmemory) {
        previous.error = u"Cannot write '%1': there is not enough memory to keep a copy of its old %2 bytes while it "
                         u"is written over, so the file was left as it was"_s
                             .arg(path)
                             .arg(previous.bytes.length);
    } else if (previous.bytes.problem != Bytes::none) {
        previous.error = readerror(previous.bytes, path);
    }
    if (!previous.error.isEmpty())
        return previous;
    previous.kept = keepcopy(target, previous.bytes.text(), progress);
    if (previous.kept.error == ECANCELED) {
        previous.error = stoppedsave(path);
    } else if (previous.kept.error) {
        previous.error = u"Cannot write '%1': no copy of its old text could be kept while it is written over (%2), so "
                         u"the file was left as it was"_s
                             .arg(path, systemerror(previous.kept.error, QFile::decodeName(previous.kept.folderpath)));
    }
    return previous;
}

// For what a rename must not replace: files with other hard links, files whose owner a new file
// could not take, files in folders where no new file may be created, and files whose disk has no
// room for a second copy. The old text is kept on disk and in memory, and written back if the new
// one fails part way. A file that may be written but not read has no old text we could keep: it
// is written without a copy.
Saved writeinplace(const Target &target, Pieces pieces, const QString &path, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Previous previous;
    if (target.readable) {
        previous = keepprevious(target, path, progress);
        if (!previous.error.isEmpty())
            return unsaved(previous.error);
    }
    // The file is written through the descriptor it was found by; if its name no longer leads to
    // it, the user means another file now, and none is written.
    if (const int moved = stillnamed(target)) {
        if (target.readable)
            system.unlinkat(previous.kept.folder, previous.kept.name.constData(), 0);
        return unsaved(saveerror(moved, path));
    }
    progress.unstoppable();
    const Overwritten written = overwrite(target.file.fd(), target.size(), pieces, progress);
    const QByteArrayView oldtext = previous.bytes.text();
    // What failed before changing an old byte has nothing to put back.
    const bool whole = !written.error || !written.touched
                       || (target.readable && !overwrite(target.file.fd(), target.size(), Pieces(&oldtext, 1)).error);
    if (whole && target.readable)
        system.unlinkat(previous.kept.folder, previous.kept.name.constData(), 0);
    if (whole && written.error)
        return unsaved(systemerror(written.error, path));
    if (whole) {
        struct stat info;
        return {{}, false, system.fstat(target.file.fd(), &info) == 0 ? stampof(info) : Stamp()};
    }
    const QString incomplete = systemerror(written.error, path) + u"; the old text could not be written back, so the file may be incomplete"_s;
    if (!target.readable)
        return unsaved(incomplete);
    return unsaved(incomplete + u"; its old text is kept in '%1'"_s.arg(QFile::decodeName(previous.kept.path())));
}

mode_t newfilemode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Fills the new file with the old one's owner, group and permission bits, then the text, and
// syncs it; returns 0 or the errno of the failed call. Its room is had first, so that a disk too
// full for a second copy says so before anything is written.
int fillnew(int fd, Pieces pieces, const struct stat *old, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (old && system.fchown(fd, old->st_uid, old->st_gid) != 0)
        return errno;
    if (system.fchmod(fd, old ? old->st_mode & 07777 : newfilemode()) != 0)
        return errno;
    const qint64 length = totalsize(pieces);
    if (length > 0 && system.fallocate(fd, 0, 0, length) != 0 && !nosuchcall(errno))
        return errno;
    if (const int error = writeall(fd, pieces, progress))
        return error;
    return system.fsync(fd) != 0 ? errno : 0;
}

// The new text takes the file's name, and the file's name only: the old file if it is still there,
// or no file at all for a new one.
int takename(const Target &target, const QByteArray &temporary)
{
    if (!target.exists())
        return renamefresh(target.folder.fd(), temporary, target.name);
    if (const int error = stillnamed(target))
        return error;
    const int folder = target.folder.fd();
    return SystemCalls::calls().renameat(folder, temporary.constData(), folder, target.name.constData(), 0) == 0 ? 0 : errno;
}

QString unsyncedfolder(const QString &path, int error, const QByteArray &folder)
{
    return u"Cannot be sure that '%1' is saved: its folder could not be synced (%2), so after a power cut the file "
           u"may hold its old text; save it again"_s
        .arg(path, systemerror(error, QFile::decodeName(folder)));
}

// Whether a file that could not be replaced can be written in place instead.
bool inplaceinstead(const Target &target, int error, bool made)
{
    if (!target.exists())
        return false;
    // No new file may be made in the folder.
    if (!made)
        return error == EACCES || error == EPERM || error == EROFS;
    // Only root may give a file away, and in a sticky folder only a file's owner may replace it;
    // and a disk with no room for a second copy may still have room for the new text in place.
    return error == EPERM || error == ENOSPC || error == EDQUOT;
}

// The new contents go to a file beside the old one, are flushed to disk, and only then take
// its name: at every moment, a killed process included, the name holds either the whole old
// text or the whole new one.
Saved replace(const Target &target, Pieces pieces, const QString &path, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Temporary temporary;
    if (const int error = maketemporary(target.folder.fd(), target.name, temporary)) {
        if (inplaceinstead(target, error, false))
            return writeinplace(target, pieces, path, progress);
        return unsaved(systemerror(error, path));
    }
    int error = fillnew(temporary.file.fd(), pieces, target.exists() ? &target.info : nullptr, progress);
    // Up to here nothing of the file has changed, and a stop leaves it so; the rename that follows
    // cannot be taken back.
    if (!error)
        progress.unstoppable();
    if (!error)
        error = takename(target, temporary.name);
    struct stat info;
    const bool stamped = !error && system.fstat(temporary.file.fd(), &info) == 0;
    if (error)
        system.unlinkat(target.folder.fd(), temporary.name.constData(), 0);
    // Closed, and so unlocked, only once it has the file's name or is gone: its bytes were synced
    // before the rename, so a close that fails then loses nothing.
    temporary.file.close();
    if (error && inplaceinstead(target, error, true))
        return writeinplace(target, pieces, path, progress);
    if (error)
        return unsaved(saveerror(error, path));
    if (const int unsynced = syncfolder(target.folder.fd()))
        return unsaved(unsyncedfolder(path, unsynced, target.folderpath));
    return {{}, false, stamped ? stampof(info) : Stamp()};
}

QByteArray descriptorpath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Where the kernel found the open file: its folder and its name there. Returns 0 or an errno.
int locate(int fd, QByteArray &folder, QByteArray &name)
{
    QByteArray where(PATH_MAX, Qt::Uninitialized);
    const ssize_t length = SystemCalls::calls().readlink(descriptorpath(fd).constData(), where.data(), size_t(where.size()));
    if (length < 0)
        return errno;
    if (length >= where.size())
        return ENAMETOOLONG;
    where.truncate(length);
    const qsizetype slash = where.lastIndexOf('/');
    if (!where.startsWith('/'))
        return ENOENT;  // outside what this process can name
    folder = slash == 0 ? QByteArray("/") : where.left(slash);
    name = where.sliced(slash + 1);
    return 0;
}

int openfolder(Target &target)
{
    target.folder = Descriptor(SystemCalls::calls().open(target.folderpath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    return target.folder.isopen() ? 0 : errno;
}

// Opens the file found for writing through its descriptor, never by its name again; for reading
// too where the user may, as a save in place keeps a copy of the old text.
int openfound(const Descriptor &found, Target &target)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const QByteArray again = descriptorpath(found.fd());
    const int flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    target.file = Descriptor(system.open(again.constData(), O_RDWR | flags, 0));
    target.readable = target.file.isopen();
    if (!target.readable && errno == EACCES)
        target.file = Descriptor(system.open(again.constData(), O_WRONLY | flags, 0));
    if (!target.file.isopen())
        return errno;
    return system.fstat(target.file.fd(), &target.info) == 0 ? 0 : errno;
}

// A file to be made: its folder as the path names it.
QString findnew(const QString &path, Target &target)
{
    const QFileInfo info(path);
    target.folderpath = QFile::encodeName(info.absolutePath());
    target.name = QFile::encodeName(info.fileName());
    if (const int error = openfolder(target))
        return systemerror(error, path);
    // A symbolic link that leads nowhere: which file it means is not this program's to decide.
    struct stat named;
    if (SystemCalls::calls().fstatat(target.folder.fd(), target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(named.st_mode))
        return u"Cannot write '%1': it is a symbolic link to a file that does not exist"_s.arg(path);
    return {};
}

// Finds the file at path, following its symbolic links in the kernel, and opens it and its folder.
// Refuses what is not a regular file before opening it for writing: writing would wait for a
// reader of a FIFO, and a rename would put a file in a device's place.
QString findtarget(const QString &path, Target &target)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const Descriptor found(system.open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC, 0));
    if (!found.isopen())
        return errno == ENOENT ? findnew(path, target) : systemerror(errno, path);
    struct stat info;
    if (system.fstat(found.fd(), &info) != 0)
        return systemerror(errno, path);
    if (S_ISDIR(info.st_mode))
        return systemerror(EISDIR, path);
    if (!S_ISREG(info.st_mode))
        return notregularerror("write", path, info.st_mode);
    int error = openfound(found, target);
    if (!error)
        error = locate(found.fd(), target.folderpath, target.name);
    if (!error)
        error = openfolder(target);
    // The folder was reached by its path: it must still hold the file.
    if (!error)
        error = stillnamed(target);
    return error ? saveerror(error, path) : QString();
}

}  // namespace

// The line index takes up to a tenth of the bytes for text of short lines.
qint64 memoryfor(qint64 size)
{
    return size + size / 10 + 64 * 1024 * 1024;
}

QString toolarge(const QString &path, qint64 size)
{
    return u"Cannot read '%1': its %2 bytes are more than a document can hold"_s.arg(path).arg(size);
}

QString outofmemory(const QString &path, qint64 size)
{
    return u"Cannot read '%1': there is not enough memory for its %2 bytes"_s.arg(path).arg(size);
}

QString outofmemory(const QString &path, qint64 size, qint64 available)
{
    return u"Cannot read '%1': its %2 bytes and their line index need more memory than the %3 bytes the "
           u"system has available"_s
        .arg(path)
        .arg(size)
        .arg(available);
}

QString stopped(const QString &path)
{
    return u"Reading '%1' was stopped"_s.arg(path);
}

Loaded load(const QString &path, qsizetype limit, Progress &progress)
{
    Stamp stamp;
    Bytes bytes = loadbytes(QFile::encodeName(path), limit, stamp, progress);
    if (bytes.problem != Bytes::none)
        return {{}, 0, readerror(bytes, path), bytes.problem == Bytes::stopped, {}};
    return {std::move(bytes.block), bytes.size, {}, false, stamp};
}

Saved save(const QString &path, Pieces pieces, Progress &progress, const Stamp &expected)
{
    Target target;
    if (const QString error = findtarget(path, target); !error.isEmpty())
        return unsaved(error);
    if (target.exists() && !expected.isnull() && stampof(target.info) != expected)
        return {{}, true, {}};
    if (!withinfilelimit(totalsize(pieces)))
        return unsaved(systemerror(EFBIG, path));
    // What killed saves left here goes first, as the space it takes may be what this save needs.
    removeleftovers(target.folder.fd());
    // Every other name of a hard-linked file must see the new text too.
    if (target.exists() && target.info.st_nlink > 1)
        return writeinplace(target, pieces, path, progress);
    return replace(target, pieces, path, progress);
}

QString save(const QString &path, Pieces pieces, Progress &progress)
{
    return save(path, pieces, progress, Stamp()).error;
}

QStringList keptcopies(const QString &path)
{
    Target target;
    const Descriptor found(SystemCalls::calls().open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC, 0));
    if (!found.isopen() || locate(found.fd(), target.folderpath, target.name) != 0) {
        const QFileInfo info(path);
        target.folderpath = QFile::encodeName(info.absolutePath());
        target.name = QFile::encodeName(info.fileName());
    }
    std::vector<std::pair<qint64, QString>> copies;
    if (openfolder(target) == 0)
        copiesin(target.folderpath, target.folder.fd(), besideprefix(target.name), copies);
    const QByteArray cache = cachepath();
    const Descriptor cachefolder(cache.isEmpty() ? -1 : SystemCalls::calls().open(cache.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (cachefolder.isopen())
        copiesin(cache, cachefolder.fd(), cacheprefix(target.folderpath, target.name), copies);
    std::sort(copies.begin(), copies.end(), [](const auto &one, const auto &other) { return one.first > other.first; });
    QStringList paths;
    for (const auto &copy : copies)
        paths << copy.second;
    return paths;
}

}  // namespace DiskFile
