// A file's bytes from disk, whole, and bytes saved over a file so that neither a failed call nor
// a killed process loses the old ones. Every system call goes through SystemCalls; no encodings.
#pragma once

#include "byteblock.h"
#include "progress.h"

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <span>

namespace DiskFile {

// What a file was when it was read or saved: which file (device and inode), its size and the time
// of its last change. A save over a file whose stamp is no longer the one kept asks first.
struct Stamp
{
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = -1;  // -1: no file
    qint64 modified = 0;  // nanoseconds since the epoch
    bool isnull() const { return size < 0; }
    bool operator==(const Stamp &) const = default;
};

struct Loaded
{
    ByteBlock block;  // the file's bytes are its first size bytes
    qsizetype size = 0;
    QString error;    // empty on success
    bool stopped = false;  // the user stopped the reading: not a failure to report
    Stamp stamp;      // of the file read
};

// Reads a regular file whole (files of the kernel's pseudo-file systems that report size 0 too),
// in pieces, telling progress after each and stopping when it says so. Refuses what cannot end or
// cannot fit, before reading it: FIFOs, sockets and devices, a file of more than limit bytes, a
// file that with its line index needs more than the memory the system has available. The error
// names the file.
Loaded load(const QString &path, qsizetype limit, Progress &progress = Progress::none());

struct Saved
{
    QString error;         // empty on success
    bool changed = false;  // nothing was written: the file is not the one the stamp describes
    Stamp stamp;           // on success: of the file as saved
};

// Writes the pieces, in order, as the file's new bytes. Only a regular file is written: a FIFO,
// a socket or a device is refused before it is opened for writing, as load() refuses it. The file
// and its folder are found once (symbolic links followed by the kernel, which stay links), and
// everything after goes through those descriptors: a name swapped meanwhile for a link or another
// file is never written into, and a file that was moved or replaced during the save is an error
// with nothing written. With an expected stamp that is not null, a file that is no longer what
// the stamp describes is not touched: the result says it changed. An existing file is replaced
// atomically, keeping its owner, group and permission bits. Files that a rename would cut off (other hard links, an owner the
// program may not give away) and files in folders where no new file may be made are written in
// place: a synced copy of the old bytes is kept beside the file, or in the user's cache folder,
// until the new ones are written and synced, and the old bytes are written back if the new ones
// fail; room for the new bytes is had before the first old one changes. Returns an empty string on
// success, otherwise an error that names the file, which is then left as it was. Temporary files
// that killed saves left in the file's folder are removed first; a failure to remove them is no
// failure of the save. Progress hears how much is written, and may stop the save until the moment
// the file begins to change (the rename of the new file, or the first byte written in place); a
// stopped save says so in its error and leaves the file and the folder as they were.
Saved save(const QString &path, std::span<const QByteArrayView> pieces, Progress &progress, const Stamp &expected);
QString save(const QString &path, std::span<const QByteArrayView> pieces, Progress &progress = Progress::none());

// The copies of the file at path that saves which did not finish kept, beside it and in the cache
// folder, by their full paths, newest first; empty when there are none or they cannot be listed.
// Only regular files of this user's count, not links: another user cannot plant one.
QStringList keptcopies(const QString &path);

// The memory a document read from a file of size bytes is taken to need: its bytes, the line
// index of text of short lines, and room for the window to go on working. load() refuses a file
// when this is more than the system says it has available.
qint64 memoryfor(qint64 size);

// The errors of load() that refuse a file of size bytes, for the same refusals after a conversion.
QString toolarge(const QString &path, qint64 size);
QString outofmemory(const QString &path, qint64 size);
QString outofmemory(const QString &path, qint64 size, qint64 available);
QString stopped(const QString &path);  // what a stopped read says, though it is never shown as an error

}
