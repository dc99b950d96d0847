// What a file was when it was read or saved: which file (device and inode), its size and the time
// of its last change. A save over a file whose stamp is no longer the one kept asks first.
#pragma once

#include <QtGlobal>

#include <sys/stat.h>

namespace Files {

struct Stamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;  // -1: no file
    qint64 modified = 0;  // nanoseconds since the epoch
    bool isnull() const { return size < 0; }
    bool operator==(const Stamp &) const = default;
};

inline Stamp stampof(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
            qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

inline bool samefile(const struct stat &one, const struct stat &other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

}  // namespace Files
