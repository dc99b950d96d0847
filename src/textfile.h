// How documents are read from disk and written back: encoding, line ends, the final line feed
// and atomic saves. Qt Core and POSIX only, no widgets, so tests drive it directly.
#pragma once

#include <QByteArray>
#include <QString>

namespace TextFile {

// The encoding named by the locale (LC_CTYPE), as iconv names it; "UTF-8" for the C and POSIX locales.
QByteArray localeencoding();

struct Read
{
    QString text;   // every line end (LF, CR LF, lone CR) arrives as one LF
    QString error;  // empty on success
    bool ok() const { return error.isEmpty(); }
};

// All or nothing: the whole file is read and strictly decoded before anything is returned.
// On failure the error names the file and what is wrong (the system's error number, or the
// offending byte with its line, column and byte offset).
Read read(const QString &path, const QByteArray &encoding = localeencoding());

// The decoding that read() does, on bytes already in memory; path names the file in errors.
Read decode(const QString &path, QByteArrayView bytes, const QByteArray &encoding = localeencoding());

struct Encoded
{
    QByteArray bytes;
    QString error;  // empty on success
};

// The bytes write() would save: every line break as LF, exactly one LF at the end, and no
// character the encoding cannot hold (the error names the first one with its line and column).
Encoded encode(const QString &path, const QString &text, const QByteArray &encoding = localeencoding());

// Writes text with every line break as LF and exactly one LF at the end (added only when the text
// does not end with one). The new contents replace the old file atomically, keeping its owner,
// group and permission bits; symbolic links are followed and stay links. Files that a rename would
// cut off (other hard links, an owner the program may not give away, devices, FIFOs) and files in
// folders where no new file may be made are written in place, with the old text put back on failure. Returns an empty string on success, otherwise
// an error that names the file; the old file is then left as it was.
QString write(const QString &path, const QString &text, const QByteArray &encoding = localeencoding());

}
