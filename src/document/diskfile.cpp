// Reading whole files and saving over them without losing the old bytes.
#include "diskfile.h"
#include "progress.h"
#include "systemcalls.h"

#include <QByteArrayList>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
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
    struct stat info;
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

// Reads an open regular file whole, after checking that it fits.
Bytes readopen(const Opened &opened, qsizetype limit, Progress &progress)
{
    if (opened.size > limit)
        return refusal(Bytes::toolarge, opened.size);
    const qint64 available = SystemCalls::calls().memavailable();
    if (available >= 0 && memoryfor(opened.size) > available) {
        Bytes refused = refusal(Bytes::outofmemory, opened.size);
        refused.available = available;
        return refused;
    }
    Bytes bytes;
    // One byte more than the size, so that the end of the file is seen without growing the block.
    bytes.block = ByteBlock::allocate(opened.size + 1);
    if (bytes.block.isnull())
        return refusal(Bytes::outofmemory, opened.size);
    // Files of the kernel's pseudo-file systems say they are empty and are not: read to the end.
    for (;;) {
        if (bytes.size == bytes.block.capacity() && !bytes.block.reserve(bytes.block.capacity() * 2))
            return refusal(Bytes::outofmemory, bytes.size);
        const qsizetype wanted = std::min(bytes.block.capacity() - bytes.size, readpiece);
        const ssize_t count = SystemCalls::calls().read(opened.fd, bytes.block.data() + bytes.size, size_t(wanted));
        if (count == 0)
            return bytes;
        if (count < 0 && errno != EINTR)
            return failedcall(errno);
        bytes.size += std::max<ssize_t>(count, 0);
        if (bytes.size > limit)
            return refusal(Bytes::toolarge, bytes.size);
        if (!progress.advance(Progress::reading, bytes.size, std::max<qint64>(opened.size, bytes.size)))
            return refusal(Bytes::stopped, bytes.size);
    }
}

// Refuses what cannot end or cannot fit, before reading it.
Bytes loadbytes(const QByteArray &name, qsizetype limit, Progress &progress = Progress::none())
{
    const Opened opened = openregular(name, O_RDONLY);
    if (opened.mode)
        return notregular(opened.mode);
    if (opened.fd < 0)
        return failedcall(opened.error);
    Bytes bytes = readopen(opened, limit, progress);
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

// What writing over a file came to: the errno of the failed call, or what the file turned out to
// be when it was no longer a regular file (and nothing was written); and whether any of its old
// bytes may have changed.
struct Overwritten
{
    int error = 0;
    mode_t mode = 0;
    bool touched = false;
    bool ok() const { return !error && !mode; }
};

bool unsupported(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS;
}

// Room for length bytes before any old byte changes, so that a full disk fails the save while the
// file is as it was: the file system reserves it, or, where it cannot, the bytes past the old end
// are written first, where they change no old byte, and cut off again if they fail. Sets how many
// bytes from the start are still to be written.
Overwritten reserve(const Opened &opened, Pieces pieces, qint64 length, qint64 &head)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    head = length;
    // Kept at its size, so that a process killed now leaves the old bytes alone, and no zeros after them.
    if (length == 0 || system.fallocate(opened.fd, FALLOC_FL_KEEP_SIZE, 0, length) == 0)
        return {};
    const int error = errno;
    if (!unsupported(error)) {
        // Gives back what a reservation that failed part way may hold past the old end.
        system.ftruncate(opened.fd, opened.size);
        return {error, 0, false};
    }
    if (length <= opened.size)
        return {};
    head = opened.size;
    int failed = system.lseek(opened.fd, opened.size, SEEK_SET) < 0 ? errno : 0;
    if (!failed)
        failed = writeall(opened.fd, slice(pieces, opened.size, length));
    if (!failed && system.lseek(opened.fd, 0, SEEK_SET) < 0)
        failed = errno;
    if (!failed)
        return {};
    return {failed, 0, system.ftruncate(opened.fd, opened.size) != 0};
}

// Replaces the contents of a regular file in place. The file was looked at before, but may have
// been replaced since: something else in its place is neither waited for nor written to. It is
// not cut to nothing on opening: it takes its new length only once the new bytes are written.
Overwritten overwrite(const QByteArray &target, Pieces pieces, Progress &progress = Progress::none())
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const Opened opened = openregular(target, O_WRONLY);
    if (opened.fd < 0)
        return {opened.error, opened.mode, false};
    const qint64 length = totalsize(pieces);
    qint64 head = 0;
    Overwritten written = reserve(opened, pieces, length, head);
    if (!written.error) {
        written.touched = true;
        written.error = writeall(opened.fd, slice(pieces, 0, head), progress);
        if (!written.error && system.ftruncate(opened.fd, length) != 0)
            written.error = errno;
        if (!written.error && system.fsync(opened.fd) != 0)
            written.error = errno;
    }
    if (system.close(opened.fd) != 0 && !written.error)
        written.error = errno;
    return written;
}

void syncfolder(const QByteArray &folder)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const int fd = system.open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
    if (fd >= 0) {
        system.fsync(fd);
        system.close(fd);
    }
}

// The temporary files of saves are ".NAME.quorrel-save-" and the six letters or digits that
// mkostemp puts for its XXXXXX; kept copies end in ".backup-" and six such.
constexpr char temporarymark[] = ".quorrel-save-";
constexpr char keptmark[] = ".backup-";
constexpr qsizetype uniquelength = 6;

bool isunique(QByteArrayView part)
{
    const auto letterordigit = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return part.size() == uniquelength && std::all_of(part.begin(), part.end(), letterordigit);
}

bool istemporary(QByteArrayView name)
{
    const qsizetype tail = QByteArrayView(temporarymark).size() + uniquelength;
    return name.size() > tail + 1 && name.startsWith('.') && name.last(tail).startsWith(temporarymark)
           && isunique(name.last(uniquelength));
}

QByteArray temporarypattern(const QByteArray &folder, const QByteArray &name)
{
    return folder + "/." + name + temporarymark + "XXXXXX";
}

// A new file made from pattern (name then holds its name), locked for as long as it stays open, so
// that a save cleaning its folder can tell it from what a killed save left. Returns its descriptor,
// or -1 with errno set.
int maketemporary(QByteArray &name, const QByteArray &pattern)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // Between its making and its lock, another save cleaning the folder may take the new file for a
    // leftover and remove it: then another is made. Where there are no locks, there is no cleaning
    // either, and the file is used unlocked.
    for (int attempt = 1;; ++attempt) {
        name = pattern;
        const int fd = system.mkostemp(name.data(), O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat info;
        const bool locked = system.flock(fd, LOCK_EX | LOCK_NB) == 0;
        const bool taken = locked ? system.fstat(fd, &info) == 0 && info.st_nlink == 0 : errno == EWOULDBLOCK;
        if (!taken || attempt == 3)
            return fd;
        system.close(fd);
    }
}

// Removes the temporary files in folder that no save holds: those of saves that were killed. What
// cannot be listed, opened, locked or checked stays; a name of any other form is never touched.
void removeleftovers(const QByteArray &folder)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    DIR *listing = system.opendir(folder.constData());
    if (!listing)
        return;
    QByteArrayList names;
    while (const dirent *entry = system.readdir(listing)) {
        if (istemporary(entry->d_name))
            names << entry->d_name;
    }
    system.closedir(listing);
    for (const QByteArray &name : names) {
        const QByteArray path = folder + '/' + name;
        // For writing: a temporary file has the permission bits of the file it replaces, which its
        // user may write, but not always read.
        const int fd = system.open(path.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
        if (fd < 0)
            continue;
        // Locked while its name still leads to it: no save holds it, and none will use it now.
        struct stat opened;
        struct stat named;
        if (system.flock(fd, LOCK_EX | LOCK_NB) == 0 && system.fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode)
            && system.stat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev
            && named.st_ino == opened.st_ino)
            system.unlink(path.constData());
        system.close(fd);
    }
}

// Writes bytes to a temporary file in folder and syncs it, and only then names it as a kept copy:
// prefix and the temporary file's six letters, so that a copy under such a name is always whole.
// Sets copy to that name; returns 0 or the errno of the failed call, and then leaves no file behind.
int writecopy(const QByteArray &folder, const QByteArray &name, const QByteArray &prefix, QByteArray &copy,
              QByteArrayView bytes, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    QByteArray temporary;
    const int fd = maketemporary(temporary, temporarypattern(folder, name));
    if (fd < 0)
        return errno;
    copy = folder + '/' + prefix + temporary.right(uniquelength);
    int error = writeall(fd, Pieces(&bytes, 1), progress, Progress::copying);
    if (!error && system.fsync(fd) != 0)
        error = errno;
    // An older copy that happens to have the same letters is not replaced.
    struct stat older;
    if (!error)
        error = system.stat(copy.constData(), &older) == 0 ? EEXIST : (errno == ENOENT ? 0 : errno);
    if (!error && system.rename(temporary.constData(), copy.constData()) != 0)
        error = errno;
    if (error)
        system.unlink(temporary.constData());
    // Closed, and so unlocked, only once it has its name; its bytes are synced already.
    system.close(fd);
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

// Makes the cache folder when missing; returns 0 or the errno of the failed call.
int makecachefolder(const QByteArray &folder)
{
    if (folder.isEmpty())
        return ENOENT;
    for (const QByteArray &made : {folder.left(folder.lastIndexOf('/')), folder}) {
        if (SystemCalls::calls().mkdir(made.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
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

struct Kept
{
    QByteArray name;    // where the copy is
    QByteArray folder;  // where it was to go
    int error = 0;      // errno of the last failed call: no copy was kept
};

// A synced copy of the old bytes, so that a process killed while writing over the only copy
// loses nothing: beside the file, where the user will look, else in the user's cache folder.
// The copy is readable by the program's user alone, whoever may read the file.
Kept keepcopy(const QFileInfo &info, QByteArrayView old, Progress &progress)
{
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    Kept kept;
    kept.folder = folder;
    kept.error = writecopy(folder, name, besideprefix(name), kept.name, old, progress);
    if (!kept.error) {
        syncfolder(folder);
        return kept;
    }
    if (kept.error == ECANCELED)
        return kept;
    kept.folder = cachepath();
    kept.error = makecachefolder(kept.folder);
    if (kept.error)
        return kept;
    removeleftovers(kept.folder);
    kept.error = writecopy(kept.folder, name, cacheprefix(folder, name), kept.name, old, progress);
    if (!kept.error)
        syncfolder(kept.folder);
    return kept;
}

// The files in folder named prefix and six letters or digits.
QStringList copiesin(const QByteArray &folder, const QByteArray &prefix)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    QStringList copies;
    DIR *listing = system.opendir(folder.constData());
    if (!listing)
        return copies;
    while (const dirent *entry = system.readdir(listing)) {
        const QByteArrayView name(entry->d_name);
        if (name.startsWith(prefix) && isunique(name.sliced(prefix.size())))
            copies << QFile::decodeName(folder + '/' + name.toByteArray());
    }
    system.closedir(listing);
    copies.sort();
    return copies;
}

// For what a rename must not replace: files with other hard links, files whose owner a new file
// could not take, and files in folders where no new file may be created. The old text is kept on
// disk and in memory, and written back if the new one fails part way.
QString writeinplace(const QFileInfo &info, const QByteArray &target, Pieces pieces, const QString &path,
                     Progress &progress)
{
    const Bytes previous = loadbytes(target, std::numeric_limits<qsizetype>::max(), progress);
    if (previous.problem == Bytes::stopped)
        return stoppedsave(path);
    // A file that may be written but not read has no old text we could keep: it is written
    // without a copy.
    const bool readable = previous.problem == Bytes::none;
    const bool writeonly = previous.problem == Bytes::systemcall && previous.error == EACCES;
    if (previous.problem == Bytes::notregular)
        return notregularerror("write", path, previous.mode);
    if (previous.problem == Bytes::outofmemory) {
        return u"Cannot write '%1': there is not enough memory to keep a copy of its old %2 bytes while it is "
               u"written over, so the file was left as it was"_s
            .arg(path)
            .arg(previous.length);
    }
    if (!readable && !writeonly)
        return readerror(previous, path);
    Kept kept;
    if (readable) {
        kept = keepcopy(info, previous.text(), progress);
        if (kept.error == ECANCELED)
            return stoppedsave(path);
        if (kept.error) {
            return u"Cannot write '%1': no copy of its old text could be kept while it is written over (%2), so "
                   u"the file was left as it was"_s
                .arg(path, systemerror(kept.error, QFile::decodeName(kept.folder)));
        }
    }
    progress.unstoppable();
    const Overwritten written = overwrite(target, pieces, progress);
    const QByteArrayView oldtext = previous.text();
    // What failed before changing an old byte (also what is no longer a regular file) has nothing to put back.
    const bool whole = written.ok() || !written.touched || (readable && overwrite(target, Pieces(&oldtext, 1)).ok());
    if (whole && readable)
        SystemCalls::calls().unlink(kept.name.constData());
    if (written.mode)
        return notregularerror("write", path, written.mode);
    if (whole)
        return written.error ? systemerror(written.error, path) : QString();
    const QString incomplete = systemerror(written.error, path) + u"; the old text could not be written back, so the file may be incomplete"_s;
    return readable ? incomplete + u"; its old text is kept in '%1'"_s.arg(QFile::decodeName(kept.name)) : incomplete;
}

mode_t newfilemode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Follows symbolic links the way the system would on open, so the link itself survives the rename.
QFileInfo finaltarget(const QString &path)
{
    QFileInfo info(path);
    for (int depth = 0; info.isSymLink() && depth < 40; ++depth)
        info.setFile(info.symLinkTarget());
    return info;
}

// Fills the new file with the old one's owner, group and permission bits, then the text, and
// syncs it; returns 0 or the errno of the failed call.
int fillnew(int fd, Pieces pieces, const struct stat *old, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (old && system.fchown(fd, old->st_uid, old->st_gid) != 0)
        return errno;
    if (system.fchmod(fd, old ? old->st_mode & 07777 : newfilemode()) != 0)
        return errno;
    if (const int error = writeall(fd, pieces, progress))
        return error;
    return system.fsync(fd) != 0 ? errno : 0;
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
    Bytes bytes = loadbytes(QFile::encodeName(path), limit, progress);
    if (bytes.problem != Bytes::none)
        return {{}, 0, readerror(bytes, path), bytes.problem == Bytes::stopped};
    return {std::move(bytes.block), bytes.size, {}, false};
}

QString save(const QString &path, Pieces pieces, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const QFileInfo info = finaltarget(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    struct stat old;
    const bool exists = system.stat(target.constData(), &old) == 0;
    if (!exists && errno != ENOENT)
        return systemerror(errno, path);
    if (exists && S_ISDIR(old.st_mode))
        return systemerror(EISDIR, path);
    // Refused as Open refuses them, before anything is opened: writing would wait for a reader of
    // a FIFO, and a rename would put a file in a device's place.
    if (exists && !S_ISREG(old.st_mode))
        return notregularerror("write", path, old.st_mode);
    if (exists && ::access(target.constData(), W_OK) != 0)
        return systemerror(errno, path);
    // What killed saves left here goes first, as the space it takes may be what this save needs.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    removeleftovers(folder);
    // Every other name of a hard-linked file must see the new text too.
    if (exists && old.st_nlink > 1)
        return writeinplace(info, target, pieces, path, progress);

    // The new contents go to a file beside the old one, are flushed to disk, and only then take
    // its name: at every moment, a killed process included, the name holds either the whole old
    // text or the whole new one.
    QByteArray temporary;
    const int fd = maketemporary(temporary, temporarypattern(folder, QFile::encodeName(info.fileName())));
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return writeinplace(info, target, pieces, path, progress);
        return systemerror(error, path);
    }
    int error = fillnew(fd, pieces, exists ? &old : nullptr, progress);
    // Up to here nothing of the file has changed, and a stop leaves it so; the rename that follows
    // cannot be taken back.
    if (!error)
        progress.unstoppable();
    if (!error && system.rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error)
        system.unlink(temporary.constData());
    // Closed, and so unlocked, only once it has the file's name or is gone: its bytes were synced
    // before the rename, so a close that fails then loses nothing.
    system.close(fd);
    if (error) {
        // Only root may give a file away, and in a sticky folder only a file's owner may replace
        // it: such a file keeps its owner by being written in place.
        if (error == EPERM && exists)
            return writeinplace(info, target, pieces, path, progress);
        return error == ECANCELED ? stoppedsave(path) : systemerror(error, path);
    }
    syncfolder(folder);
    return {};
}

QStringList keptcopies(const QString &path)
{
    const QFileInfo info = finaltarget(path);
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QStringList copies = copiesin(folder, besideprefix(name));
    const QByteArray cache = cachepath();
    if (!cache.isEmpty())
        copies += copiesin(cache, cacheprefix(folder, name));
    return copies;
}

}  // namespace DiskFile
