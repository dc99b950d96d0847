// Edits of much text at once: typing over a selection of all of it (offscreen and on X11, with the
// memory left), and pasting 10 MB into the middle.
#pragma once

#include "figures.h"
#include "options.h"
#include "xserver.h"

void childreplaceall(const QString &path);
void childpaste(const QString &path, qint64 size);
QList<Row> replacerows(const QString &path, const QString &label, const Options &options, const XServer &x11);
