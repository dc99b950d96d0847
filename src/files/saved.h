// What a save came to, on whichever route it took.
#pragma once

#include "files/filefault.h"
#include "files/stamp.h"

namespace Files {

struct Saved
{
    FileFault fault;  // none on success
    bool changed = false;  // nothing was written: the file is not the one the stamp describes
    Stamp stamp;  // on success: of the file as saved

    QString error() const { return describe(fault); }  // empty on success
};

// A save that wrote nothing, or nothing that counts, for this fault.
inline Saved unsaved(const FileFault &fault)
{
    return {.fault = fault, .changed = false, .stamp = {}};
}

}  // namespace Files
