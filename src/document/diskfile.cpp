// Reading whole files and saving over them without losing the old bytes.
#include "diskfile.h"
#include "systemcalls.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace DiskFile {

namespace {

using Pieces = std::span<const QByteArrayView>;

QString systemerror(int error, const QString &path)
{
    return u"[Errno %1] %2: '%3'"_s.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)), path);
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
    enum Problem { none, systemcall, notregular, toolarge, outofmemory };

    ByteBlock block;
    qsizetype size = 0;
    Problem problem = none;
    int error = 0;      // systemcall: the errno of the failed call
    mode_t mode = 0;    // notregular: what the file is
    qint64 length = 0;  // toolarge, outofmemory: the file's length, as far as it is known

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

// Reads an open regular file whole, after checking that it fits.
Bytes readopen(const Opened &opened, qsizetype limit)
{
    if (opened.size > limit)
        return refusal(Bytes::toolarge, opened.size);
    Bytes bytes;
    // One byte more than the size, so that the end of the file is seen without growing the block.
    bytes.block = ByteBlock::allocate(opened.size + 1);
    if (bytes.block.isnull())
        return refusal(Bytes::outofmemory, opened.size);
    // Files of the kernel's pseudo-file systems say they are empty and are not: read to the end.
    for (;;) {
        if (bytes.size == bytes.block.capacity() && !bytes.block.reserve(bytes.block.capacity() * 2))
            return refusal(Bytes::outofmemory, bytes.size);
        const ssize_t count = SystemCalls::calls().read(opened.fd, bytes.block.data() + bytes.size,
                                                        size_t(bytes.block.capacity() - bytes.size));
        if (count == 0)
            return bytes;
        if (count < 0 && errno != EINTR)
            return failedcall(errno);
        bytes.size += std::max<ssize_t>(count, 0);
        if (bytes.size > limit)
            return refusal(Bytes::toolarge, bytes.size);
    }
}

// Refuses what cannot end or cannot fit, before reading it.
Bytes loadbytes(const QByteArray &name, qsizetype limit)
{
    const Opened opened = openregular(name, O_RDONLY);
    if (opened.mode)
        return notregular(opened.mode);
    if (opened.fd < 0)
        return failedcall(opened.error);
    Bytes bytes = readopen(opened, limit);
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
        return outofmemory(path, bytes.length);
    }
    return {};
}

// Returns 0 or the errno of the failed write.
int writeall(int fd, Pieces pieces)
{
    for (const QByteArrayView piece : pieces) {
        qsizetype written = 0;
        while (written < piece.size()) {
            const ssize_t count = SystemCalls::calls().write(fd, piece.data() + written, size_t(piece.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return count < 0 ? errno : EIO;  // a write that takes nothing would never finish
            written += count;
        }
    }
    return 0;
}

// What writing over a file came to: the errno of the failed call, or what the file turned out to
// be when it was no longer a regular file (and nothing was written).
struct Overwritten
{
    int error = 0;
    mode_t mode = 0;
    bool ok() const { return !error && !mode; }
};

// Replaces the contents of a regular file in place. The file was looked at before, but may have
// been replaced since: something else in its place is neither waited for nor written to.
Overwritten overwrite(const QByteArray &target, Pieces pieces)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const Opened opened = openregular(target, O_WRONLY | O_TRUNC);
    if (opened.fd < 0)
        return {opened.error, opened.mode};
    int error = writeall(opened.fd, pieces);
    if (!error && system.fsync(opened.fd) != 0)
        error = errno;
    if (system.close(opened.fd) != 0 && !error)
        error = errno;
    return {error, 0};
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

// Writes bytes to a new file made from pattern (which then holds its name) and syncs it; returns
// 0 or the errno of the failed call, and then leaves no file behind.
int writecopy(QByteArray &pattern, QByteArrayView bytes)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const int fd = system.mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = writeall(fd, Pieces(&bytes, 1));
    if (!error && system.fsync(fd) != 0)
        error = errno;
    if (system.close(fd) != 0 && !error)
        error = errno;
    if (error)
        system.unlink(pattern.constData());
    return error;
}

// $XDG_CACHE_HOME/quorrel-editor, else ~/.cache/quorrel-editor, made when missing; sets folder,
// or returns the errno of the failed call.
int cachefolder(QByteArray &folder)
{
    QByteArray base = qgetenv("XDG_CACHE_HOME");
    if (!base.startsWith('/')) {
        const QByteArray home = qgetenv("HOME");
        if (!home.startsWith('/'))
            return ENOENT;
        base = home + "/.cache";
    }
    folder = base + "/quorrel-editor";
    for (const QByteArray &made : {base, folder}) {
        if (SystemCalls::calls().mkdir(made.constData(), 0700) != 0 && errno != EEXIST)
            return errno;
    }
    return 0;
}

struct Kept
{
    QByteArray name;  // where the copy is
    int error = 0;    // errno of the last failed call: no copy was kept
};

// A synced copy of the old bytes, so that a process killed while writing over the only copy
// loses nothing: beside the file, where the user will look, else in the user's cache folder.
// The copy is readable by the program's user alone, whoever may read the file.
Kept keepcopy(const QFileInfo &info, QByteArrayView old)
{
    const QByteArray name = QFile::encodeName(info.fileName());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    Kept kept{folder + "/." + name + ".backup-XXXXXX", 0};
    kept.error = writecopy(kept.name, old);
    if (!kept.error) {
        syncfolder(folder);
        return kept;
    }
    QByteArray cache;
    kept.error = cachefolder(cache);
    if (kept.error) {
        kept.name = cache;
        return kept;
    }
    kept.name = cache + "/" + name + ".backup-XXXXXX";
    kept.error = writecopy(kept.name, old);
    if (!kept.error)
        syncfolder(cache);
    return kept;
}

// For what a rename must not replace: files with other hard links, files whose owner a new file
// could not take, and files in folders where no new file may be created. The old text is kept on
// disk and in memory, and written back if the new one fails part way.
QString writeinplace(const QFileInfo &info, const QByteArray &target, Pieces pieces, const QString &path)
{
    const Bytes previous = loadbytes(target, std::numeric_limits<qsizetype>::max());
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
        kept = keepcopy(info, previous.text());
        if (kept.error) {
            return u"Cannot write '%1': no copy of its old text could be kept while it is written over (%2), so "
                   u"the file was left as it was"_s
                .arg(path, systemerror(kept.error, QFile::decodeName(kept.name)));
        }
    }
    const Overwritten written = overwrite(target, pieces);
    const QByteArrayView oldtext = previous.text();
    // What is no longer a regular file was not written to, and has nothing to put back.
    const bool whole = written.ok() || written.mode || (readable && overwrite(target, Pieces(&oldtext, 1)).ok());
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
int fillnew(int fd, Pieces pieces, const struct stat *old)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    // The owner first: changing it clears the set-user-ID and set-group-ID bits.
    if (old && system.fchown(fd, old->st_uid, old->st_gid) != 0)
        return errno;
    if (system.fchmod(fd, old ? old->st_mode & 07777 : newfilemode()) != 0)
        return errno;
    if (const int error = writeall(fd, pieces))
        return error;
    return system.fsync(fd) != 0 ? errno : 0;
}

}  // namespace

QString toolarge(const QString &path, qint64 size)
{
    return u"Cannot read '%1': its %2 bytes are more than a document can hold"_s.arg(path).arg(size);
}

QString outofmemory(const QString &path, qint64 size)
{
    return u"Cannot read '%1': there is not enough memory for its %2 bytes"_s.arg(path).arg(size);
}

Loaded load(const QString &path, qsizetype limit)
{
    Bytes bytes = loadbytes(QFile::encodeName(path), limit);
    if (bytes.problem != Bytes::none)
        return {{}, 0, readerror(bytes, path)};
    return {std::move(bytes.block), bytes.size, {}};
}

QString save(const QString &path, Pieces pieces)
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
    // Every other name of a hard-linked file must see the new text too.
    if (exists && old.st_nlink > 1)
        return writeinplace(info, target, pieces, path);

    // The new contents go to a file beside the old one, are flushed to disk, and only then take
    // its name: at every moment, a killed process included, the name holds either the whole old
    // text or the whole new one.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".XXXXXX";
    const int fd = system.mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (exists && (error == EACCES || error == EPERM || error == EROFS))
            return writeinplace(info, target, pieces, path);
        return systemerror(error, path);
    }
    int error = fillnew(fd, pieces, exists ? &old : nullptr);
    if (system.close(fd) != 0 && !error)
        error = errno;
    if (!error && system.rename(temporary.constData(), target.constData()) != 0)
        error = errno;
    if (error) {
        system.unlink(temporary.constData());
        // Only root may give a file away, and in a sticky folder only a file's owner may replace
        // it: such a file keeps its owner by being written in place.
        if (error == EPERM && exists)
            return writeinplace(info, target, pieces, path);
        return systemerror(error, path);
    }
    syncfolder(folder);
    return {};
}

}  // namespace DiskFile
