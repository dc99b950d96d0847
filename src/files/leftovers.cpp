// Unique names from the system's random numbers, flock to tell a live save's file from a leftover,
// and renameat2 so that a new name never takes an old one's place.
#include "files/leftovers.h"
#include "files/filefault.h"
#include "files/stamp.h"
#include "files/systemcalls.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Files {

namespace {

constexpr char temporarymark[] = ".quorrel-save-";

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

// Makes a file of a new name in folder: never through a link, never one that exists. Returns 0 or
// the errno of the failed call.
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

}  // namespace

bool isunique(QByteArrayView part)
{
    const auto letterordigit
        = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
    return part.size() == uniquelength && std::all_of(part.begin(), part.end(), letterordigit);
}

bool isours(const struct stat &info)
{
    return S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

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
        const bool taken
            = locked ? system.fstat(made.file.fd(), &info) == 0 && info.st_nlink == 0 : errno == EWOULDBLOCK;
        if (!taken || attempt == 3)
            return 0;
    }
}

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

int syncfolder(int folder)
{
    return SystemCalls::calls().fsync(folder) == 0 ? 0 : errno;
}

QByteArrayList listfolder(int folder, const std::function<bool(QByteArrayView)> &keep)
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

void removeleftovers(int folder)
{
    const SystemCalls::Table &system = SystemCalls::calls();
    for (const QByteArray &name : listfolder(folder, istemporary)) {
        // For writing: a temporary file has the permission bits of the file it replaces, which its
        // user may write, but not always read.
        const Descriptor file(
            system.openat(folder, name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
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

}  // namespace Files
