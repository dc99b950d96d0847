// The file a save writes and the folder that holds it, each found once by its path (symbolic links
// followed by the kernel) and then reached only through their descriptors and names relative to
// the folder: a name swapped meanwhile for a link or another file is never written into.
#pragma once

#include "files/descriptor.h"
#include "files/filefault.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Files {

struct Target
{
    Descriptor file;  // open for writing, and for reading where the user may; none for a new file
    bool readable = false;
    struct stat info
    {};  // of the file, when it exists
    Descriptor folder;
    QByteArray folderpath;  // for the faults, and the marks of kept copies in the cache folder
    QByteArray name;  // the file's name in its folder

    bool exists() const { return file.isopen(); }
    qint64 size() const { return info.st_size; }
};

// Finds the file at path and opens it and its folder, or only its folder for a file to be made.
// Refuses what is not a regular file before opening it for writing: writing would wait for a
// reader of a FIFO, and a rename would put a file in a device's place.
FileFault findtarget(const QString &path, Target &target);

// The folder and the name of the file at path where the kernel finds it, else as the path names
// them, with the folder opened. Returns 0 or the errno of opening the folder.
int findfolder(const QString &path, Target &target);

// 0 while the folder still holds the file found under its name; else movedaway, or the errno of
// the failed call.
int stillnamed(const Target &target);

}  // namespace Files
