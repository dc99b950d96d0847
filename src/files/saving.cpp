// The choice of a save's route, after the refusals that come before any route.
#include "files/saving.h"
#include "files/atomicsave.h"
#include "files/inplacesave.h"
#include "files/leftovers.h"
#include "files/savetarget.h"
#include "files/systemcalls.h"

#include <cerrno>
#include <sys/resource.h>

namespace Files {

namespace {

// Whether the process may write a file of length bytes (its RLIMIT_FSIZE): a write past the limit
// fails, and in place that would come after old bytes had changed.
bool withinfilelimit(qint64 length)
{
    struct rlimit limit;
    return SystemCalls::calls().getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || rlim_t(length) <= limit.rlim_cur;
}

Saved saveover(const QString &path, Pieces pieces, Progress &progress, const Stamp &expected)
{
    Target target;
    if (const FileFault fault = findtarget(path, target); !fault.ok())
        return unsaved(fault);
    if (target.exists() && !expected.isnull() && stampof(target.info) != expected)
        return {{}, true, {}};
    if (!withinfilelimit(totalsize(pieces)))
        return unsaved({.kind = FileFault::Kind::system, .error = EFBIG});
    // What killed saves left here goes first, as the space it takes may be what this save needs.
    removeleftovers(target.folder.fd());
    // Every other name of a hard-linked file must see the new text too.
    if (target.exists() && target.info.st_nlink > 1)
        return writeinplace(target, pieces, progress);
    const Replacement replaced = replace(target, pieces, progress);
    if (replaced.result == Replaced::cannotreplace)
        return writeinplace(target, pieces, progress);
    return replaced.saved;
}

}  // namespace

Saved save(const QString &path, std::span<const QByteArrayView> pieces, Progress &progress, const Stamp &expected)
{
    Saved saved = saveover(path, pieces, progress, expected);
    saved.fault.path = path;
    return saved;
}

}  // namespace Files
