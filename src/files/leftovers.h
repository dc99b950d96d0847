// The names of the editor's own files beside the user's: temporary files of saves, locked while a
// save holds them, and the cleaning of those that killed saves left. A name of a user's own is not
// of their form by chance, and only this user's own regular files count as the editor's.
#pragma once

#include "files/descriptor.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QByteArrayView>

#include <functional>
#include <sys/stat.h>

namespace Files {

// Temporary files are ".NAME.quorrel-save-" and twelve letters or digits.
constexpr qsizetype uniquelength = 12;

// Whether part is twelve letters or digits, as the end of the editor's names is.
bool isunique(QByteArrayView part);

// Whether a file is this user's own regular file: another user's file, or a link planted under one
// of the editor's names, is neither listed nor removed.
bool isours(const struct stat &info);

// A new file in a folder, open, and its name there.
struct Temporary
{
    Descriptor file;
    QByteArray name;
    QByteArrayView letters() const { return QByteArrayView(name).last(uniquelength); }
};

// A new temporary file beside the file called name in folder, readable by this user alone, never
// made through a link, locked for as long as it stays open, so that a save cleaning the folder can
// tell it from what a killed save left. Returns 0 or the errno of the failed call.
int maketemporary(int folder, const QByteArray &name, Temporary &made);

// Gives a finished file its name in folder, where nothing of that name may be yet. Returns 0, an
// errno, or movedaway when another file has the name.
int renamefresh(int folder, const QByteArray &from, const QByteArray &to);

// Syncs the folder, so that the names made in it last. Returns 0 or the errno.
int syncfolder(int folder);

// The names in folder that keep accepts; empty when it cannot be listed.
QByteArrayList listfolder(int folder, const std::function<bool(QByteArrayView)> &keep);

// Removes the temporary files in folder that no save holds: those of this user's saves that were
// killed. What cannot be listed, opened, locked or checked stays; a name of any other form, and a
// file of another user's, is never touched.
void removeleftovers(int folder);

}  // namespace Files
