// The rows of a long line that end before greedy wrapping would end them, where its pieces of
// layout meet.
#pragma once

#include "figures.h"
#include "options.h"

#include <QTemporaryDir>

void childbreaks(const QString &path);
QList<Row> breakrows(const QTemporaryDir &scratch, const Options &options);
