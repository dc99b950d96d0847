// Reading a regular file whole into a block of memory, after checking that it can end and fits.
// Every call goes through SystemCalls; no encodings.
#pragma once

#include "document/byteblock.h"
#include "document/progress.h"
#include "files/filefault.h"
#include "files/stamp.h"

#include <QByteArrayView>
#include <QString>

namespace Files {

struct Loaded
{
    ByteBlock block;  // the file's bytes are its first size bytes
    qsizetype size = 0;
    FileFault fault;  // none on success; stopped when the user stopped the reading
    Stamp stamp;  // of the file read

    QByteArrayView bytes() const { return {block.data(), size}; }
};

// Reads a regular file whole (files of the kernel's pseudo-file systems that report size 0 too),
// in pieces, telling progress after each and stopping when it says so. Refuses what cannot end or
// cannot fit, before reading it: FIFOs, sockets and devices, a file of more than limit bytes, a
// file that with its line index needs more than the memory the system has available. The fault
// names the file.
Loaded load(const QString &path, qsizetype limit, Progress &progress = Progress::none());

// Reads the open regular file of size bytes whole, from where the descriptor stands, after the
// same checks; the fault names no file.
Loaded readopen(int fd, qint64 size, qsizetype limit, Progress &progress);

// The memory a document read from a file of size bytes is taken to need: its bytes, the line
// index of text of short lines, and room for the window to go on working. load() refuses a file
// when this is more than the system says it has available.
qint64 memoryfor(qint64 size);

}  // namespace Files
