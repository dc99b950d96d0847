// Scrolling: runs of wheel notches, scroll bar arrows and pages, and page keys, each step timed to
// the repaint, with how far it moved the text.
#pragma once

#include "figures.h"
#include "options.h"

void childscroll(const QString &path, int steps, const QStringList &names);
QList<Row> scrollrows(const QString &path, const QString &prefix, const QString &label, const Options &options);
