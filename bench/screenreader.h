// A screen reader listening: accessibility switched on, with every event taken and read as a
// bridge and a reader read it, and counted.
#pragma once

#include <QtGlobal>

// The events heard and the UTF-16 units of text read for them, so far.
extern qint64 heardevents;
extern qint64 heardunits;

void listen();
