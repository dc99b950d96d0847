// Measuring: a child's figures and peak memory as it reports them, and the driver's side, which
// starts a child per measurement and keeps the median of several.
#include "measure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

// One figure in kB of this process's own address space, in MB: a line "Field: N kB" of a file of
// /proc/self. Not getrusage: its peak carries over an exec, so every child would inherit the
// driver's peak, which holds the largest file.
double megabytes(const char *file, QByteArrayView field)
{
    QFile status(QString::fromLatin1(file));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", file);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    qFatal("no %s in %s", field.data(), file);
}

double peakmegabytes()
{
    return megabytes("/proc/self/status", "VmHWM:");
}

void report(const QString &name, double value)
{
    std::printf("result %s %.6f %.1f\n", qPrintable(name), value, peakmegabytes());
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Nanoseconds on the monotonic clock, which every process on the machine shares.
qint64 monotonic()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Starts this program for one measurement, on the offscreen platform unless the environment names
// another; returns its "result" lines.
Results measure(const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProcessEnvironment(environment);
    process.start(QCoreApplication::applicationFilePath(), QStringList{u"--child"_s} + arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("the measurement %s failed", qPrintable(arguments.join(u' ')));
    Results results;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 4 && words[0] == "result")
            results[QString::fromLatin1(words[1])] = {words[2].toDouble(), words[3].toDouble()};
    }
    return results;
}

// Runs one child mode several times; the median of each of its figures.
Results medians(const QStringList &arguments, int runs, const QProcessEnvironment &environment)
{
    QMap<QString, std::vector<double>> seconds;
    QMap<QString, std::vector<double>> peaks;
    for (int run = 0; run < runs; ++run) {
        const Results results = measure(arguments, environment);
        for (auto it = results.begin(); it != results.end(); ++it) {
            seconds[it.key()].push_back(it->first);
            peaks[it.key()].push_back(it->second);
        }
    }
    Results result;
    for (auto it = seconds.begin(); it != seconds.end(); ++it)
        result[it.key()] = {median(it.value()), median(peaks[it.key()])};
    return result;
}

// Runs a child mode that takes a list of names: one process per name, or one for all when quick.
Results eachname(const QString &mode, const QString &path, int count, const QStringList &names, const Options &options)
{
    if (options.quick)
        return measure({mode, path, QString::number(count), names.join(u',')});
    Results results;
    for (const QString &name : names)
        results.insert(measure({mode, path, QString::number(count), name}));
    return results;
}
