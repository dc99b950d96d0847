// Saving bytes over a file so that neither a failed call nor a killed process loses the old ones:
// which route a save takes, atomic or in place, and what refuses it first. No encodings.
#pragma once

#include "document/progress.h"
#include "files/saved.h"
#include "files/stamp.h"

#include <QByteArrayView>
#include <QString>

#include <span>

namespace Files {

// Writes the pieces, in order, as the file's new bytes. Only a regular file is written: a FIFO,
// a socket or a device is refused before it is opened for writing, as load() refuses it. The file
// and its folder are found once (savetarget), and a file that was moved or replaced during the
// save is a fault with nothing written. With an expected stamp that is not null, a file that is no
// longer what the stamp describes is not touched: the result says it changed. An existing file is
// replaced atomically (atomicsave); files that a rename would cut off and files in folders where no
// new file may be made are written in place with a kept copy (inplacesave). The fault names the
// file, which is then left as it was. Temporary files that killed saves left in the file's folder
// are removed first; a failure to remove them is no failure of the save. Progress hears how much
// is written, and may stop the save until the moment the file begins to change (the rename of the
// new file, or the first byte written in place); a stopped save says so in its fault and leaves the
// file and the folder as they were.
Saved save(const QString &path, std::span<const QByteArrayView> pieces, Progress &progress, const Stamp &expected);

}  // namespace Files
