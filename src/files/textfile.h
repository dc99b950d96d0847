// How documents are read from disk and written back: UTF-8 in memory, the locale's encoding on
// disk, LF line ends, the final line feed, and saves that lose nothing. Qt Core and POSIX only.
#pragma once

#include "document/byteblock.h"
#include "document/progress.h"
#include "document/textbuffer.h"
#include "files/filefault.h"
#include "files/keptcopy.h"
#include "files/reading.h"
#include "files/saving.h"
#include "files/stamp.h"
#include "files/textcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <span>
#include <vector>

namespace TextFile {

using TextCodec::localeencoding;

// What read() and decode() give: the text, or the fault that stopped them.
struct Decoded
{
    TextBuffer buffer;  // the text, indexed, in slices of the block it was read into
    FileFault fault;  // none on success
    Files::Stamp stamp;  // what the file was when it was read
    bool ok() const { return fault.ok(); }
    // The user stopped the reading: not a failure to report.
    bool stopped() const { return fault.kind == FileFault::Kind::stopped; }
    QString error() const { return describe(fault); }  // empty on success
    // A copy of the text: valid UTF-8; every line end (LF, CR LF, lone CR) arrives as one LF.
    QByteArray utf8() const { return buffer.utf8(); }
};

// All or nothing: the whole file is read, strictly checked and indexed before anything is
// returned, so that the text area can take the buffer without needing more memory. Only regular
// files are read, of at most the bytes a document can hold. On failure the fault names the file
// and what is wrong (the system's error number, what the file is, its size, that there is not
// enough memory to hold it, or the offending byte with its line, column and byte offset).
// Progress hears how far reading, checking and indexing have come, and may stop them.
Decoded read(const QString &path, const QByteArray &encoding = localeencoding(), Progress &progress = Progress::none());

// The decoding that read() does, on bytes already in memory; path names the file in the fault.
Decoded decode(const QString &path, QByteArrayView bytes, const QByteArray &encoding = localeencoding());

struct Encoded
{
    std::vector<QByteArrayView> pieces;  // the file's bytes, in order
    ByteBlock converted;  // holds them when the encoding is not UTF-8
    FileFault fault;  // none on success
    QString error() const { return describe(fault); }  // empty on success
};

// The bytes write() would save: the UTF-8 pieces as they are, or converted to the encoding, then
// one LF when the text does not end with one. The fault names the first character the encoding
// cannot hold, with its line and column. The pieces must be valid UTF-8 as one text.
Encoded encode(const QString &path, std::span<const QByteArrayView> pieces,
               const QByteArray &encoding = localeencoding());

// Saves the UTF-8 pieces (the runs of a text buffer's chunks), one after the other,
// as the file's text with exactly one LF at the end (added only when the text does not end with
// one), and nothing written before the text is known to fit the encoding. How files are replaced
// or written in place is Files::save's. Returns an empty string on success, otherwise an
// error that names the file; the old file is then left as it was. Progress hears how much is written
// and may stop the save until the file begins to change (see Files::save).
QString write(const QString &path, std::span<const QByteArrayView> pieces,
              const QByteArray &encoding = localeencoding(), Progress &progress = Progress::none());
QString write(const QString &path, QByteArrayView text, const QByteArray &encoding = localeencoding());

// As write(), but over a file that is no longer what expected describes (unless it is null)
// nothing is written, and the result says the file changed; on success, the result has the stamp
// of the file as saved.
Files::Saved save(const QString &path, std::span<const QByteArrayView> pieces, const Files::Stamp &expected,
                  const QByteArray &encoding = localeencoding(), Progress &progress = Progress::none());

// The copies of a file's old text that saves of it which did not finish left (Files::keptcopies).
QStringList keptcopies(const QString &path);

}  // namespace TextFile
