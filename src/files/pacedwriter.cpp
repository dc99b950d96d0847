// Pieces written through the system-call table, each followed by sync_file_range.
#include "files/pacedwriter.h"
#include "files/systemcalls.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

namespace Files {

namespace {

// Written in pieces of this size, so that progress is shown and a stop is heard between them.
constexpr qsizetype writepiece = 8 * 1024 * 1024;

}  // namespace

qint64 totalsize(Pieces pieces)
{
    qint64 size = 0;
    for (const QByteArrayView piece : pieces)
        size += piece.size();
    return size;
}

int writeall(int fd, Pieces pieces, Progress &progress, Progress::Phase phase)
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

}  // namespace Files
