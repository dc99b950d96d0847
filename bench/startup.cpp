// Start-up: the editor's window shown and idle, beside an empty Qt window.
#include "startup.h"

#include "measure.h"
#include "measurededitor.h"
#include "placement.h"

#include <QTest>
#include <QWidget>

using namespace Qt::StringLiterals;

// started is a monotonic() reading in nanoseconds taken before this process was launched, so the
// figure includes loading the program: 5,000,000,000 then and 5,300,000,000 here report 0.3 s.
void childstartup(qint64 started)
{
    Editor e(QString{});
    report(u"startup"_s, (monotonic() - started) / 1e9);
}

void childstartupfloor(qint64 started)
{
    QWidget window;
    window.resize(Placement::windowsize);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was never exposed");
    // Exposure can come while start-up events are still queued, so the clock runs on until they
    // are handled.
    idle();
    report(u"startup_floor"_s, (monotonic() - started) / 1e9);
}

QList<Row> startuprows(int runs)
{
    std::vector<double> starts;
    std::vector<double> floors;
    std::vector<double> peaks;
    // Editor and floor take turns, so a slow spell of the machine weighs on both medians.
    for (int run = 0; run < runs; ++run) {
        const auto start = measure({u"startup"_s, QString::number(monotonic())}).value(u"startup"_s);
        starts.push_back(start.first);
        peaks.push_back(start.second);
        floors.push_back(measure({u"startup_floor"_s, QString::number(monotonic())}).value(u"startup_floor"_s).first);
    }
    return {Row{u"startup"_s, median(starts), median(floors), median(peaks),
                u"process start to window shown and idle; floor: an empty Qt window"_s}};
}
