// The rows of the table the driver prints: a figure beside its floor, its aim and whether it met
// it, and the printing of them all.
#pragma once

#include <QList>
#include <QString>

struct Row
{
    QString name;
    double seconds;
    double floor;  // 0: no floor
    double peak;
    QString note;
    QString aim = {};  // the aim and whether the figure met it; empty: no aim
    bool missed = false;
};

// What a user may wait for a key or a scroll step, so that the window keeps up with the screen.
constexpr double frame = 0.016;

void aimat(Row &row, double limit, double slowest);
void aimatfloor(Row &row, double times);
void printrows(const QList<Row> &rows);
