// Measuring: a child's figures and peak memory as it reports them, and the driver's side, which
// starts a child per measurement and keeps the median of several.
#pragma once

#include "options.h"

#include <QMap>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <vector>

double megabytes(const char *file, QByteArrayView field);
double peakmegabytes();
// One figure of a child, with its peak memory so far, as the driver reads it.
void report(const QString &name, double value);
double median(std::vector<double> values);
qint64 monotonic();

using Results = QMap<QString, QPair<double, double>>;  // name -> (seconds, peak MB)

Results measure(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
Results medians(const QStringList &arguments, int runs,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
Results eachname(const QString &mode, const QString &path, int count, const QStringList &names, const Options &options);
