// Start-up: the editor's window shown and idle, beside an empty Qt window.
#pragma once

#include "figures.h"

void childstartup(qint64 started);
void childstartupfloor(qint64 started);
QList<Row> startuprows(int runs);
