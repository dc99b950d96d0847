// The texts the benchmark measures on, from fixed seeds, and the files it writes them to.
#include "inputs.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

void Lines::addlines(QByteArray &bytes, qint64 size)
{
    const QString multibyte = u"éüßçøñ€αβγжщ中文😀"_s;
    QString line;
    while (bytes.size() < size) {
        line.clear();
        const int length = 20 + random.bounded(101);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(100) < 5) {
                const int at = random.bounded(int(multibyte.size()));
                line += multibyte[at].isSurrogate() ? u"😀"_s : QString(multibyte[at]);
            } else {
                line += QChar(random.bounded(8) == 0 ? u' ' : QChar(u'a' + random.bounded(26)));
            }
        }
        bytes += line.toUtf8() + '\n';
    }
}

QByteArray generate(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size + 256);
    Lines().addlines(bytes, size);
    return bytes;
}

QByteArray oneline(qint64 size)
{
    return generate(size).replace('\n', ' ');
}

// Prose in paragraphs of 2 to 4 KB, each one line that wraps over some 25 to 50 rows of the
// window: sentences of 4 words or more, words of 1 to 12 letters, about 5% of the letters multi-byte.
QByteArray prose(qint64 size)
{
    QRandomGenerator random(20261216);
    QList<QByteArray> multibyte;
    for (const char32_t letter : QStringView(u"éüßçøñ€αβγжщ中文😀").toUcs4())
        multibyte << QString::fromUcs4(&letter, 1).toUtf8();
    QByteArray bytes;
    bytes.reserve(size + 4200);
    while (bytes.size() < size) {
        const qsizetype end = bytes.size() + 2000 + random.bounded(2001);
        bool capital = true;
        for (int words = 1; bytes.size() < end; ++words) {
            const int length = 1 + random.bounded(12);
            for (int i = 0; i < length; ++i) {
                if (random.bounded(100) < 5)
                    bytes += multibyte[random.bounded(int(multibyte.size()))];
                else
                    bytes += char((capital && i == 0 ? 'A' : 'a') + random.bounded(26));
            }
            capital = words >= 4 && random.bounded(10) == 0;
            if (capital)
                words = 0;
            bytes += capital ? ". " : " ";
        }
        bytes.chop(1);
        bytes += ".\n";
    }
    return bytes;
}

// NUL bytes only, or with a line feed after every 0 to 3999 of them.
QByteArray nuls(qint64 size, bool linefeeds)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(20261217);
    for (qint64 at = random.bounded(4000); linefeeds && at < size; at += 1 + random.bounded(4000))
        bytes[at] = '\n';
    return bytes;
}

QString labelof(qint64 size)
{
    if (size >= 1'000'000'000)
        return QString::number(size / 1'000'000'000) + u"GB"_s;
    if (size >= 1'000'000)
        return QString::number(size / 1'000'000) + u"MB"_s;
    return QString::number(size / 1000) + u"KB"_s;
}

QString writefile(const QTemporaryDir &scratch, const QString &name, const QByteArray &bytes)
{
    const QString path = scratch.filePath(name);
    QFile file(path);
    // On the disk before anything is timed: a gigabyte still being written back slows the first
    // figures and not the floors after them.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || ::fsync(file.handle()) != 0)
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The file of --huge larger than the rest, beside the program: written once (its lines are those of
// generate(), in pieces) and kept for the next run, which takes it again when its size and its first
// bytes are what would be written. What a stopped run left beside it goes first.
QString hugefile(qint64 size)
{
    const QString path = QCoreApplication::applicationDirPath() + u"/bench-"_s + labelof(size) + u".txt"_s;
    for (const QString &leftover : {u".floor"_s, u".saved"_s, u".part"_s})
        QFile::remove(path + leftover);
    constexpr qint64 longestline = 120 * 4 + 1;
    const QByteArray start = generate(64 * 1024);
    QFile file(path);
    if (file.size() >= size && file.size() < size + longestline && file.open(QIODevice::ReadOnly)
        && file.read(start.size()) == start) {
        // Read once, so that the first figure does not pay for the disk that the floors after it do not.
        while (!file.read(8 << 20).isEmpty()) {}
        return path;
    }
    std::fprintf(stderr, "quorrel-bench: writing %s, once\n", qPrintable(path));
    QFile part(path + u".part"_s);
    if (!part.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(part.fileName()));
    Lines lines;
    QByteArray bytes;
    for (qint64 written = 0; written < size; written += bytes.size()) {
        bytes.clear();
        lines.addlines(bytes, std::min<qint64>(size - written, 64 << 20));
        if (part.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(part.fileName()));
    }
    // On the disk before anything is timed, as writefile() does.
    if (!part.flush() || ::fsync(part.handle()) != 0)
        qFatal("cannot write %s", qPrintable(part.fileName()));
    part.close();
    QFile::remove(path);
    if (!part.rename(path))
        qFatal("cannot rename %s", qPrintable(part.fileName()));
    return path;
}
