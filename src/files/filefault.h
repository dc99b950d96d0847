// What went wrong with a file, as data: the routes that read and save say which fault it was and
// with which figures, and describe() words it, in the one place that words a file's faults, as
// users read it.
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

struct FileFault
{
    enum class Kind {
        none,
        system,  // a call failed with error
        notregular,  // a FIFO, a socket or a device (filetype), refused before it was opened
        toolarge,  // size bytes are more than a document can hold
        nomemory,  // not enough memory for size bytes (and their line index, of available)
        stopped,  // the user stopped the reading
        savestopped,  // the user stopped the save, which left the file as it was
        moved,  // the file was moved or replaced while it was saved
        danglinglink,  // a symbolic link to a file that does not exist
        invalidbyte,  // byte (character) at line, column, offset is not valid in encoding
        unknownencoding,  // iconv does not know encoding
        unwritable,  // character at line, column has no bytes in encoding
        noconversionmemory,  // not enough memory to convert the text to encoding
        nocopymemory,  // not enough memory to keep the old size bytes while they are written over
        nocopy,  // no copy of the old text could be kept in the folder where: error
        incomplete,  // writing in place failed with error and the old text could not go back;
        // where: the copy of the old text, when one was kept
        unsyncedfolder,  // the file is saved, but its folder where could not be synced: error
    };
    enum class Verb { read, write };

    Kind kind = Kind::none;
    Verb verb = Verb::read;  // notregular, unknownencoding: what was refused
    int error = 0;  // the errno of the failed call
    qint64 size = -1;  // the file's bytes, as far as they are known
    qint64 available = -1;  // nomemory: what the system said it could give; -1: not asked
    mode_t filetype = 0;  // notregular
    QByteArray encoding = {};  // invalidbyte, unknownencoding, unwritable, noconversionmemory
    char32_t character = 0;  // invalidbyte: the byte; unwritable: the character
    qint64 line = 0;
    qint64 column = 0;
    qint64 offset = -1;  // invalidbyte: in the file's bytes
    QString where = {};  // the other file or folder the fault is about
    QString path = {};  // the file, set where the read or save was asked for

    bool ok() const { return kind == Kind::none; }
};

// The message users read for the fault, naming its file; empty for none.
QString describe(const FileFault &fault);

// An errno-like value of the save's own: the file that was found is no longer under its name.
constexpr int movedaway = -1;

// The fault of a save whose route failed with error: ECANCELED when progress said to stop,
// movedaway when the file went from under its name, else the system's error.
FileFault savefault(int error);
