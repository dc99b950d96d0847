// A temporary file made, given the old file's owner and mode, filled, synced and renamed over the
// old one; the folder synced after, so that the new name lasts.
#include "files/atomicsave.h"
#include "files/leftovers.h"
#include "files/systemcalls.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

namespace Files {

namespace {

using Kind = FileFault::Kind;

mode_t newfilemode()
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const mode_t mask = system.umask(0);
    system.umask(mask);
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
    if (length > 0 && system.fallocate(fd, 0, 0, length) != 0 && !SystemCalls::nosuchcall(errno))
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
    return SystemCalls::calls().renameat(folder, temporary.constData(), folder, target.name.constData(), 0) == 0
        ? 0
        : errno;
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

Replacement failure(const Target &target, int error, bool made)
{
    if (inplaceinstead(target, error, made))
        return {Replaced::cannotreplace, {}};
    return {Replaced::failed, unsaved(savefault(error))};
}

}  // namespace

Replacement replace(const Target &target, Pieces pieces, Progress &progress)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    Temporary temporary;
    if (const int error = maketemporary(target.folder.fd(), target.name, temporary))
        return failure(target, error, false);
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
    if (error)
        return failure(target, error, true);
    if (const int unsynced = syncfolder(target.folder.fd())) {
        const FileFault fault{
            .kind = Kind::unsyncedfolder, .error = unsynced, .where = QFile::decodeName(target.folderpath)};
        return {Replaced::done, unsaved(fault)};
    }
    return {Replaced::done, {{}, false, stamped ? stampof(info) : Stamp()}};
}

}  // namespace Files
