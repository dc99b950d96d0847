// The progress dialog of a long Open and Save, on a slow disk or a huge file: when it shows, how
// long it stands still, and how soon Escape ends the command.
#pragma once

#include "figures.h"

void childprogress(const QString &path, const QString &command, int pausems);
QList<Row> progressrows(const QString &path, const QString &label, int pausems, int runs);
