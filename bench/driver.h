// The driver: one child process per measurement, picked by its mode's name, and the run of them all
// that makes the table.
#pragma once

#include "options.h"

#include <QStringList>

// Runs the measurement the arguments name in this process; 2 for a mode that does not exist.
int child(const QStringList &arguments);
int driver(const Options &options);
