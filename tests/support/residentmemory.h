// The memory this process holds now, as the kernel counts it.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <unistd.h>

// In bytes; -1 when the system does not say.
inline qsizetype residentbytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    return statm.readAll().split(' ').value(1).toLongLong() * qsizetype(::sysconf(_SC_PAGESIZE));
}
