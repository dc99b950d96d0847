// The atomic save: the new text goes to a temporary file beside the old one, is flushed to disk,
// and only then takes the file's name, so that at every moment, a killed process included, the
// name holds either the whole old text or the whole new one.
#pragma once

#include "document/progress.h"
#include "files/pacedwriter.h"
#include "files/saved.h"
#include "files/savetarget.h"

namespace Files {

enum class Replaced {
    done,  // the file has the new text; the result may still say its folder was not synced
    failed,  // the file is as it was (or, new, is not there), with the fault of the result
    cannotreplace,  // the file is as it was, and a rename cannot replace it: no new file may be made
    // beside it, or one could not keep its owner or take its place in a sticky folder
};

struct Replacement
{
    Replaced result = Replaced::failed;
    Saved saved;
};

// Replaces the target's file, keeping its owner, group and permission bits, or makes it new with
// the permission bits the umask leaves. Progress may stop it until the rename.
Replacement replace(const Target &target, Pieces pieces, Progress &progress);

}  // namespace Files
