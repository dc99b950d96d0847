// The save in place, for what a rename must not replace: files with other hard links, files whose
// owner a new file could not take, files in folders where no new file may be created, and files
// whose disk has no room for a second copy. No atomicity: a synced copy of the old text is kept on
// disk, and it is in memory too and written back if the new text fails part way.
#pragma once

#include "document/progress.h"
#include "files/pacedwriter.h"
#include "files/saved.h"
#include "files/savetarget.h"

namespace Files {

// Writes the pieces over the target's file. The old text is copied first (keepcopy) and the room
// for the new one had before its first old byte changes; progress may stop the save until then.
// A file that may be written but not read has no old text to keep: it is written without a copy.
Saved writeinplace(const Target &target, Pieces pieces, Progress &progress);

}  // namespace Files
