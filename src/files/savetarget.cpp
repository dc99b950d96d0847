// Finding a save's file: O_PATH to follow its links once, /proc/self/fd to learn where the kernel
// found it, and a look at the name again before the file is changed.
#include "files/savetarget.h"
#include "files/stamp.h"
#include "files/systemcalls.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>
#include <fcntl.h>

namespace Files {

namespace {

using Kind = FileFault::Kind;

QByteArray descriptorpath(int fd)
{
    return "/proc/self/fd/" + QByteArray::number(fd);
}

// Where the kernel found the open file: its folder and its name there. Returns 0 or an errno.
int locate(int fd, QByteArray &folder, QByteArray &name)
{
    QByteArray where(PATH_MAX, Qt::Uninitialized);
    const ssize_t length
        = SystemCalls::calls().readlink(descriptorpath(fd).constData(), where.data(), size_t(where.size()));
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

void namedbypath(const QString &path, Target &target)
{
    const QFileInfo info(path);
    target.folderpath = QFile::encodeName(info.absolutePath());
    target.name = QFile::encodeName(info.fileName());
}

int openfolder(Target &target)
{
    target.folder
        = Descriptor(SystemCalls::calls().open(target.folderpath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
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
FileFault findnew(const QString &path, Target &target)
{
    namedbypath(path, target);
    if (const int error = openfolder(target))
        return {.kind = Kind::system, .error = error};
    // A symbolic link that leads nowhere: which file it means is not this program's to decide.
    struct stat named;
    if (SystemCalls::calls().fstatat(target.folder.fd(), target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISLNK(named.st_mode))
        return {.kind = Kind::danglinglink};
    return {};
}

}  // namespace

FileFault findtarget(const QString &path, Target &target)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    const Descriptor found(system.open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC, 0));
    if (!found.isopen())
        return errno == ENOENT ? findnew(path, target) : FileFault{.kind = Kind::system, .error = errno};
    struct stat info;
    if (system.fstat(found.fd(), &info) != 0)
        return {.kind = Kind::system, .error = errno};
    if (S_ISDIR(info.st_mode))
        return {.kind = Kind::system, .error = EISDIR};
    if (!S_ISREG(info.st_mode))
        return {.kind = Kind::notregular, .verb = FileFault::Verb::write, .filetype = info.st_mode};
    int error = openfound(found, target);
    if (!error)
        error = locate(found.fd(), target.folderpath, target.name);
    if (!error)
        error = openfolder(target);
    // The folder was reached by its path: it must still hold the file.
    if (!error)
        error = stillnamed(target);
    return error ? savefault(error) : FileFault();
}

int findfolder(const QString &path, Target &target)
{
    const Descriptor found(SystemCalls::calls().open(QFile::encodeName(path).constData(), O_PATH | O_CLOEXEC, 0));
    if (!found.isopen() || locate(found.fd(), target.folderpath, target.name) != 0)
        namedbypath(path, target);
    return openfolder(target);
}

int stillnamed(const Target &target)
{
    struct stat named;
    if (SystemCalls::calls().fstatat(target.folder.fd(), target.name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? movedaway : errno;
    return samefile(named, target.info) ? 0 : movedaway;
}

}  // namespace Files
