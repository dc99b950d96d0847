// Keys, the wheel and resizing: each action timed to the repaint at the start, the middle and the
// end of the file, with or without a screen reader.
#pragma once

#include "figures.h"
#include "measurededitor.h"
#include "options.h"

enum class Where { Start, Middle, End };
enum class Listener { None, ScreenReader };

const char *nameof(Where where);
// In bytes.
qsizetype positionof(const Editor &e, Where where);
void wheelnotch(Editor &e, int direction);
void childkeys(const QString &path, int repetitions, const QStringList &names, Listener listener);
QList<Row> keyrows(const QString &path, const QString &prefix, const QString &label, const Options &options,
                   Listener listener);
