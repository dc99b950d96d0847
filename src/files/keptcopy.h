// The copy of a file's old text that a save in place keeps on disk until the new text is: beside
// the file, where the user will look, else in the user's cache folder; and the copies that saves
// which did not finish left, for Open to name.
#pragma once

#include "document/progress.h"
#include "files/savetarget.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

namespace Files {

// A kept copy of a file's old text: its folder (open) and its name there.
struct Kept
{
    Descriptor cache;  // the cache folder, when the copy is there
    int folder = -1;  // the folder of the copy: the file's own, or cache
    QByteArray folderpath;
    QByteArray name;
    int error = 0;  // errno of the last failed call, ECANCELED when stopped: no copy was kept

    QByteArray path() const { return folderpath + '/' + name; }
};

// A synced copy of the old bytes of the target, so that a process killed while writing over the
// only copy loses nothing: beside the file, else in the cache folder (also when the file's disk has
// no room for it). The copy is readable by the program's user alone.
Kept keepcopy(const Target &target, QByteArrayView old, Progress &progress);

// The copies of the file at path that saves which did not finish kept, beside it and in the cache
// folder, by their full paths, newest first; empty when there are none or they cannot be listed.
// Only regular files of this user's count, not links: another user cannot plant one.
QStringList keptcopies(const QString &path);

}  // namespace Files
