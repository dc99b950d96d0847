// Kept copies are ".NAME.quorrel-kept-" and twelve letters or digits beside the file; in the cache
// folder "NAME.quorrel-kept-", a mark of the file's folder, "-" and twelve.
#include "files/keptcopy.h"
#include "files/filefault.h"
#include "files/leftovers.h"
#include "files/pacedwriter.h"
#include "files/stamp.h"
#include "files/systemcalls.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Files {

namespace {

constexpr char keptmark[] = ".quorrel-kept-";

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

// The copies in folder whose names are prefix and twelve letters or digits, with when each was made.
void copiesin(const QByteArray &folderpath, int folder, const QByteArray &prefix,
              std::vector<std::pair<qint64, QString>> &copies)
{
    const auto named
        = [&prefix](QByteArrayView name) { return name.startsWith(prefix) && isunique(name.sliced(prefix.size())); };
    for (const QByteArray &name : listfolder(folder, named)) {
        struct stat info;
        if (SystemCalls::calls().fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 && isours(info))
            copies.emplace_back(stampof(info).modified, QFile::decodeName(folderpath + '/' + name));
    }
}

}  // namespace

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

QStringList keptcopies(const QString &path)
{
    Target target;
    std::vector<std::pair<qint64, QString>> copies;
    if (findfolder(path, target) == 0)
        copiesin(target.folderpath, target.folder.fd(), besideprefix(target.name), copies);
    const QByteArray cache = cachepath();
    const Descriptor cachefolder(
        cache.isEmpty()
            ? -1
            : SystemCalls::calls().open(cache.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    if (cachefolder.isopen())
        copiesin(cache, cachefolder.fd(), cacheprefix(target.folderpath, target.name), copies);
    std::sort(copies.begin(), copies.end(), [](const auto &one, const auto &other) { return one.first > other.first; });
    QStringList paths;
    for (const auto &copy : copies)
        paths << copy.second;
    return paths;
}

}  // namespace Files
