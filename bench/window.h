// The real editor binary on X11 under openbox, opening a file through its file dialog as a user
// does, timed to its title and to its text painted.
#pragma once

#include "figures.h"
#include "xserver.h"

void childwindowopen(const QString &path, int settlems);
QList<Row> windowrows(const QString &path, const QString &label, double open, int runs, const XServer &desktop);
