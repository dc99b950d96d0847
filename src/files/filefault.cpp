// The words of every fault of reading and saving files, in one place.
#include "files/filefault.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

using Kind = FileFault::Kind;

// Words an errno with the path it concerns: error 2 on /tmp/a gives "[Errno 2] No such file or
// directory: '/tmp/a'" in an English locale. The path may be a folder, as unsyncedfolder() passes
// one.
QString systemerror(int error, const QString &path)
{
    // The system's words and the path go in with one call, so a percent sign and digit in the path
    // are not taken for a place to fill.
    return u"[Errno %1] %2: '%3'"_s.arg(error).arg(QString::fromLocal8Bit(std::strerror(error)), path);
}

// Only the faults that both reading and saving can meet ask for this; the other messages have
// their verb written in.
QString verbof(const FileFault &fault)
{
    return fault.verb == FileFault::Verb::read ? u"read"_s : u"write"_s;
}

// What a file is, for the error that refuses to read or write it.
QString filetypeof(mode_t mode)
{
    if (S_ISFIFO(mode))
        return u"a FIFO (named pipe)"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    if (S_ISCHR(mode))
        return u"a character device"_s;
    if (S_ISBLK(mode))
        return u"a block device"_s;
    // Whatever has no words of its own ends here, also a mode of 0 that was never filled in.
    return u"a special file"_s;
}

// Has two wordings, since the available memory is not always known.
QString nomemory(const FileFault &fault)
{
    // Negative means the system was not asked or gave no figure, so none is shown.
    if (fault.available < 0)
        return u"Cannot read '%1': there is not enough memory for its %2 bytes"_s.arg(fault.path).arg(fault.size);
    return u"Cannot read '%1': its %2 bytes and their line index need more memory than the %3 bytes the "
           u"system has available"_s.arg(fault.path)
               .arg(fault.size)
               .arg(fault.available);
}

QString invalidbyte(const FileFault &fault)
{
    // The byte is shown as at least two hexadecimal digits, padded with a zero: 9 becomes 0x09,
    // 233 becomes 0xe9.
    return u"Cannot read '%1': invalid %2 byte 0x%3 at line %4, column %5 (byte offset %6)"_s
        .arg(fault.path, QString::fromLatin1(fault.encoding))
        .arg(uint(fault.character), 2, 16, QChar(u'0'))
        .arg(fault.line)
        .arg(fault.column)
        .arg(fault.offset);
}

QString unwritable(const FileFault &fault)
{
    // At least four capital hexadecimal digits, as code points are usually written: 0xE9 becomes
    // U+00E9, while 0x1F600 keeps its five as U+1F600.
    return u"Cannot write '%1': the character U+%2 at line %3, column %4 cannot be written in %5"_s
        .arg(fault.path, QString::number(uint(fault.character), 16).toUpper().rightJustified(4, u'0'))
        .arg(fault.line)
        .arg(fault.column)
        .arg(QString::fromLatin1(fault.encoding));
}

QString incomplete(const FileFault &fault)
{
    const QString message = systemerror(fault.error, fault.path)
        + u"; the old text could not be written back, so the file may be incomplete"_s;
    // Without a kept copy, as for a file that could be written but not read, where is empty and
    // the message must not promise one.
    return fault.where.isEmpty() ? message : message + u"; its old text is kept in '%1'"_s.arg(fault.where);
}

// Two paths are at work here: path is the saved file, where is its folder, and the error belongs
// to the folder.
QString unsyncedfolder(const FileFault &fault)
{
    return u"Cannot be sure that '%1' is saved: its folder could not be synced (%2), so after a power cut the file "
           u"may hold its old text; save it again"_s.arg(fault.path, systemerror(fault.error, fault.where));
}

}  // namespace

QString describe(const FileFault &fault)
{
    const QString &path = fault.path;
    // Without a default, so that a compiler warning can point out a new Kind that has no words
    // yet.
    switch (fault.kind) {
    case Kind::none: return {};
    case Kind::system: return systemerror(fault.error, path);
    // Only regular files are read and written: reading a device may never end, writing to a FIFO
    // would hand the text to whatever program reads it, and neither holds text that could be put back.
    case Kind::notregular:
        return u"Cannot %1 '%2': it is %3, not a regular file"_s.arg(verbof(fault), path, filetypeof(fault.filetype));
    case Kind::toolarge:
        return u"Cannot read '%1': its %2 bytes are more than a document can hold"_s.arg(path).arg(fault.size);
    case Kind::nomemory: return nomemory(fault);
    case Kind::stopped: return u"Reading '%1' was stopped"_s.arg(path);
    case Kind::savestopped: return u"Saving '%1' was stopped; the file is as it was"_s.arg(path);
    case Kind::moved:
        return u"Cannot write '%1': it was moved or replaced while it was being saved, so nothing was written to it"_s
            .arg(path);
    case Kind::danglinglink:
        return u"Cannot write '%1': it is a symbolic link to a file that does not exist"_s.arg(path);
    case Kind::invalidbyte: return invalidbyte(fault);
    case Kind::unknownencoding:
        return u"Cannot %1 '%2': the encoding %3 is not supported"_s.arg(verbof(fault), path,
                                                                         QString::fromLatin1(fault.encoding));
    case Kind::unwritable: return unwritable(fault);
    case Kind::noconversionmemory:
        return u"Cannot write '%1': there is not enough memory to convert the text to %2"_s.arg(
            path, QString::fromLatin1(fault.encoding));
    case Kind::nocopymemory:
        return u"Cannot write '%1': there is not enough memory to keep a copy of its old %2 bytes while it "
               u"is written over, so the file was left as it was"_s.arg(path)
                   .arg(fault.size);
    case Kind::nocopy:
        return u"Cannot write '%1': no copy of its old text could be kept while it is written over (%2), so "
               u"the file was left as it was"_s.arg(path, systemerror(fault.error, fault.where));
    case Kind::incomplete: return incomplete(fault);
    case Kind::unsyncedfolder: return unsyncedfolder(fault);
    }
    // Reached only by a value that is none of the listed kinds.
    return {};
}

// Expects a failure: 0 would come out as a system fault, not as none. The path is left empty for
// the caller to fill in, since describe() names the file by it.
FileFault savefault(int error)
{
    // movedaway is -1 and errno values are positive, so it cannot be mistaken for a system error.
    if (error == movedaway)
        return {.kind = Kind::moved};
    if (error == ECANCELED)
        return {.kind = Kind::savestopped};
    return {.kind = Kind::system, .error = error};
}
