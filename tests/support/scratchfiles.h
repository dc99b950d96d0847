// Writing and reading the real files that tests put in their temporary folders.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <map>
#include <sys/stat.h>
#include <unistd.h>

// Writes bytes to path, creating its folder; returns the path.
inline QString put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot prepare %s", qPrintable(path));
    return path;
}

inline QByteArray readbytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The file's status as stat() gives it; the file must exist.
inline struct stat statof(const QString &path)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        qFatal("cannot stat %s", qPrintable(path));
    return info;
}

// Gives the file at path a second name.
inline void hardlink(const QString &path, const QString &link)
{
    if (::link(QFile::encodeName(path).constData(), QFile::encodeName(link).constData()) != 0)
        qFatal("cannot link %s", qPrintable(link));
}

// Every entry of a folder, hidden ones included, with its bytes: a leftover temporary file shows.
inline std::map<QString, QByteArray> folderentries(const QString &path)
{
    std::map<QString, QByteArray> entries;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot))
        entries[name] = readbytes(dir.filePath(name));
    return entries;
}

// A cache folder of the test's own, named by XDG_CACHE_HOME from its start: where a save in place
// keeps its copy of the old text when not beside the file, instead of the user's own cache.
class ScratchCache
{
public:
    ScratchCache() { use(); }

    // Names this folder again, after a test named another.
    void use() const { qputenv("XDG_CACHE_HOME", QFile::encodeName(folder.path())); }
    QString path() const { return folder.path(); }
    // Where the kept copies go in it.
    QString keptcopies() const { return folder.filePath(QStringLiteral("quorrel-editor")); }

private:
    QTemporaryDir folder;
};
