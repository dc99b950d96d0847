// The texts the benchmark measures on, from fixed seeds, and the files it writes them to.
#pragma once

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

// Mostly ASCII text in lines of 20 to 120 characters, about 5% of them multi-byte, as one stream
// from a fixed seed: the lines of a file written in pieces are those of one generated whole, so
// that the 1 GB file is the start of the larger one.
class Lines
{
public:
    // Whole lines onto bytes until it holds at least size bytes.
    void addlines(QByteArray &bytes, qint64 size);

private:
    QRandomGenerator random{20261215};
};

QByteArray generate(qint64 size);
// The same lines as one line without a line break, their line feeds made spaces.
QByteArray oneline(qint64 size);
QByteArray prose(qint64 size);
QByteArray nuls(qint64 size, bool linefeeds);
// A size as the figures name it: 1MB, 10MB, 1GB.
QString labelof(qint64 size);
QString writefile(const QTemporaryDir &scratch, const QString &name, const QByteArray &bytes);
QString hugefile(qint64 size);
