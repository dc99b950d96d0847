// The rows of the table the driver prints: a figure beside its floor, its aim and whether it met
// it, and the printing of them all.
#include "figures.h"

#include <cstdio>

using namespace Qt::StringLiterals;

// The aim of a figure that every repetition should meet: its median and its slowest.
void aimat(Row &row, double limit, double slowest)
{
    const QString at = limit < 1 ? u"%1 ms"_s.arg(limit * 1000, 0, 'g', 3) : u"%1 s"_s.arg(limit, 0, 'g', 3);
    row.missed = row.seconds > limit || slowest > limit;
    row.aim = u"aim %1: %2"_s.arg(at,
                                  row.seconds > limit   ? u"MISSED"_s
                                      : slowest > limit ? u"MISSED by the slowest"_s
                                                        : u"met"_s);
}

// The aim of a figure against its floor: at most times the floor.
void aimatfloor(Row &row, double times)
{
    row.missed = row.seconds > times * row.floor;
    row.aim = u"aim %1x the floor: %2"_s.arg(times).arg(row.missed ? u"MISSED"_s : u"met"_s);
}

void printrows(const QList<Row> &rows)
{
    std::printf("\n%-38s %10s %10s %8s %9s  %s\n", "figure", "seconds", "floor s", "ratio", "peak MB", "");
    QStringList missed;
    qsizetype aims = 0;
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        const QString aim = row.aim.isEmpty() ? QString() : u"  [%1]"_s.arg(row.aim);
        std::printf("%-38s %10.4f %10.4f %8.2f %9.1f  %s%s\n", qPrintable(row.name), row.seconds, row.floor, ratio,
                    row.peak, qPrintable(row.note), qPrintable(aim));
        aims += !row.aim.isEmpty();
        if (row.missed)
            missed << row.name;
    }
    std::printf("\nAims missed: %lld of %lld%s%s\n", qlonglong(missed.size()), qlonglong(aims),
                missed.isEmpty() ? "" : ": ", qPrintable(missed.join(u", "_s)));
    std::printf("\n");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%s %.6f %.6f %.3f %.1f\n", qPrintable(row.name), row.seconds, row.floor, ratio, row.peak);
    }
    std::fflush(stdout);
}
