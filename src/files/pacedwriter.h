// Writing pieces of bytes to an open file at the disk's pace: each piece waits for the one before
// to reach the disk, so that progress shows how fast the disk takes them and the last fsync is short.
#pragma once

#include "document/progress.h"

#include <QByteArrayView>

#include <span>
#include <vector>

namespace Files {

using Pieces = std::span<const QByteArrayView>;

qint64 totalsize(Pieces pieces);

// Writes the pieces in order from where the descriptor stands. Returns 0, the errno of the failed
// write, or ECANCELED when progress said to stop.
int writeall(int fd, Pieces pieces, Progress &progress = Progress::none(), Progress::Phase phase = Progress::writing);

// The bytes from begin to end of the pieces taken as one.
std::vector<QByteArrayView> slice(Pieces pieces, qint64 begin, qint64 end);

}  // namespace Files
