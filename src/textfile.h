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

// Writes text with every line break as LF and exactly one LF at the end (added only when the text
// does not end with one). The new contents replace the old file atomically, keeping its permission
// bits; symbolic links are followed and stay links. Returns an empty string on success, otherwise
// an error that names the file; the old file is then left as it was.
QString write(const QString &path, const QString &text, const QByteArray &encoding = localeencoding());

}
