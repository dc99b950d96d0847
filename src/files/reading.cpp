// Whole files into memory: opened without waiting on a FIFO, checked against the memory there is,
// read in pieces that progress hears of.
#include "files/reading.h"
#include "files/descriptor.h"
#include "files/systemcalls.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

namespace Files {

namespace {

using Kind = FileFault::Kind;

// A regular file, opened, with what it was when opened; or, not open, why not.
struct Opened
{
    Descriptor file;
    FileFault fault;
    struct stat info
    {};
};

// With O_NONBLOCK, because opening a FIFO would otherwise wait, the window frozen, for a program at
// its other end that may never come. What is not a regular file is closed again at once, untouched.
Opened openregular(const QByteArray &name)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Opened opened;
    opened.file = Descriptor(system.open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0));
    if (!opened.file.isopen()) {
        opened.fault = {.kind = Kind::system, .error = errno};
        // A socket or a device without its driver cannot be opened at all: say what it is.
        struct stat info;
        if (opened.fault.error == ENXIO && system.stat(name.constData(), &info) == 0 && !S_ISREG(info.st_mode))
            opened.fault = {.kind = Kind::notregular, .filetype = info.st_mode};
        return opened;
    }
    struct stat &info = opened.info;
    if (system.fstat(opened.file.fd(), &info) != 0)
        opened.fault = {.kind = Kind::system, .error = errno};
    else if (S_ISDIR(info.st_mode))
        opened.fault = {.kind = Kind::system, .error = EISDIR};
    else if (!S_ISREG(info.st_mode))
        opened.fault = {.kind = Kind::notregular, .filetype = info.st_mode};
    if (!opened.fault.ok()) {
        // Nothing was read through it: closing it cannot lose anything.
        opened.file.close();
    }
    return opened;
}

// Read in pieces of this size, so that progress is shown and a stop is heard between them.
constexpr qsizetype readpiece = 8 * 1024 * 1024;

Loaded refused(Kind kind, qint64 size, qint64 available = -1)
{
    Loaded loaded;
    loaded.fault = {.kind = kind, .size = size, .available = available};
    return loaded;
}

Loaded failedcall(int error)
{
    Loaded loaded;
    loaded.fault = {.kind = Kind::system, .error = error};
    return loaded;
}

}  // namespace

// The line index takes up to a tenth of the bytes for text of short lines.
qint64 memoryfor(qint64 size)
{
    return size + size / 10 + 64 * 1024 * 1024;
}

// A file that says it is empty and never ends (some of /proc) stops at the same checks.
Loaded readopen(int fd, qint64 size, qsizetype limit, Progress &progress)
{
    if (size > limit)
        return refused(Kind::toolarge, size);
    const qint64 available = SystemCalls::calls().memavailable();
    const auto fits = [available](qint64 length) { return available < 0 || memoryfor(length) <= available; };
    if (!fits(size))
        return refused(Kind::nomemory, size, available);
    Loaded loaded;
    // One byte more than the size, so that the end of the file is seen without growing the block.
    loaded.block = ByteBlock::allocate(size + 1);
    if (loaded.block.isnull())
        return refused(Kind::nomemory, size);
    // Files of the kernel's pseudo-file systems say they are empty and are not: read to the end.
    for (;;) {
        if (loaded.size == loaded.block.capacity()) {
            const qsizetype grown = loaded.block.capacity() * 2;
            if (!fits(grown))
                return refused(Kind::nomemory, loaded.size, available);
            if (!loaded.block.reserve(grown))
                return refused(Kind::nomemory, loaded.size);
        }
        const qsizetype wanted = std::min(loaded.block.capacity() - loaded.size, readpiece);
        const ssize_t count = SystemCalls::calls().read(fd, loaded.block.data() + loaded.size, size_t(wanted));
        if (count == 0)
            return loaded;
        if (count < 0 && errno != EINTR)
            return failedcall(errno);
        loaded.size += std::max<ssize_t>(count, 0);
        if (loaded.size > limit)
            return refused(Kind::toolarge, loaded.size);
        if (!progress.advance(Progress::reading, loaded.size, size))
            return refused(Kind::stopped, loaded.size);
    }
}

Loaded load(const QString &path, qsizetype limit, Progress &progress)
{
    const Opened opened = openregular(QFile::encodeName(path));
    Loaded loaded;
    // Everything read is in memory once it is read: the file, only read, closes as this returns.
    if (opened.file.isopen())
        loaded = readopen(opened.file.fd(), opened.info.st_size, limit, progress);
    else
        loaded.fault = opened.fault;
    if (loaded.fault.ok())
        loaded.stamp = stampof(opened.info);
    loaded.fault.path = path;
    return loaded;
}

}  // namespace Files
