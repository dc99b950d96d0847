// Writing over a file's own bytes: fallocate for the room, the bytes past the old end first where
// the file system cannot reserve, ftruncate to the new length only once the new bytes are written.
#include "files/inplacesave.h"
#include "files/keptcopy.h"
#include "files/reading.h"
#include "files/systemcalls.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace Files {

namespace {

using Kind = FileFault::Kind;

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
    if (!SystemCalls::nosuchcall(error)) {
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

// The old text of a file written in place: in memory, and kept on disk until the new text is.
struct Previous
{
    Loaded loaded;
    Kept kept;
    FileFault fault;  // the file was left as it was
};

FileFault unkept(const Loaded &old)
{
    switch (old.fault.kind) {
    case Kind::stopped: return {.kind = Kind::savestopped};
    case Kind::nomemory: return {.kind = Kind::nocopymemory, .size = old.fault.size};
    default: return old.fault;
    }
}

FileFault unkept(const Kept &kept)
{
    if (kept.error == ECANCELED)
        return {.kind = Kind::savestopped};
    return {.kind = Kind::nocopy, .error = kept.error, .where = QFile::decodeName(kept.folderpath)};
}

Previous keepprevious(const Target &target, Progress &progress)
{
    Previous previous;
    previous.loaded = readopen(target.file.fd(), target.size(), std::numeric_limits<qsizetype>::max(), progress);
    if (!previous.loaded.fault.ok()) {
        previous.fault = unkept(previous.loaded);
        return previous;
    }
    previous.kept = keepcopy(target, previous.loaded.bytes(), progress);
    if (previous.kept.error)
        previous.fault = unkept(previous.kept);
    return previous;
}

}  // namespace

Saved writeinplace(const Target &target, Pieces pieces, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Previous previous;
    if (target.readable) {
        previous = keepprevious(target, progress);
        if (!previous.fault.ok())
            return unsaved(previous.fault);
    }
    // The file is written through the descriptor it was found by; if its name no longer leads to
    // it, the user means another file now, and none is written.
    if (const int moved = stillnamed(target)) {
        if (target.readable)
            system.unlinkat(previous.kept.folder, previous.kept.name.constData(), 0);
        return unsaved(savefault(moved));
    }
    progress.unstoppable();
    const Overwritten written = overwrite(target.file.fd(), target.size(), pieces, progress);
    const QByteArrayView oldtext = previous.loaded.bytes();
    // What failed before changing an old byte has nothing to put back.
    const bool whole = !written.error || !written.touched
        || (target.readable && !overwrite(target.file.fd(), target.size(), Pieces(&oldtext, 1)).error);
    if (whole && target.readable)
        system.unlinkat(previous.kept.folder, previous.kept.name.constData(), 0);
    if (whole && written.error)
        return unsaved({.kind = Kind::system, .error = written.error});
    if (whole) {
        struct stat info;
        return {{}, false, system.fstat(target.file.fd(), &info) == 0 ? stampof(info) : Stamp()};
    }
    const QString copy = target.readable ? QFile::decodeName(previous.kept.path()) : QString();
    return unsaved({.kind = Kind::incomplete, .error = written.error, .where = copy});
}

}  // namespace Files
