// Opening, saving and the file layer alone, each beside its floor of plain reads and writes, and
// the slow tail of many opens in one session.
#pragma once

#include "figures.h"
#include "options.h"

void childopen(const QString &path);
void childreadfloormalloc(const QString &path);
void childreadfloorhuge(const QString &path);
void childsave(const QString &path);
void childsavefloor(const QString &path);
void childread(const QString &path);
void childreadtail(const QString &path, int count, qsizetype otherwork, int pausems);
QList<Row> filerows(const QString &path, const QString &label, int runs, bool aims);
QList<Row> tailrows(const QString &path, const QString &label, const Options &options);
