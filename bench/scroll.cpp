// Scrolling: runs of wheel notches, scroll bar arrows and pages, and page keys, each step timed to
// the repaint, with how far it moved the text.
#include "scroll.h"

#include "keys.h"
#include "measure.h"
#include "measurededitor.h"

#include <QAccessible>
#include <QElapsedTimer>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// One way to scroll the text; direction 1 scrolls down, -1 up.
struct Scroll
{
    QString name;
    void (*perform)(Editor &, int direction);
};

QScrollBar *scrollbar(const Editor &e)
{
    return qobject_cast<QAbstractScrollArea *>(e.txtarea())->verticalScrollBar();
}

const std::vector<Scroll> &scrolls()
{
    static const std::vector<Scroll> all{
        {u"wheel"_s, wheelnotch},
        {u"arrow"_s,
         [](Editor &e, int direction) {
             scrollbar(e)->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                                       : QAbstractSlider::SliderSingleStepSub);
         }},
        {u"pagekey"_s, [](Editor &e, int direction) { press(e, direction > 0 ? Qt::Key_PageDown : Qt::Key_PageUp); }},
        {u"pagebar"_s,
         [](Editor &e, int direction) {
             scrollbar(e)->triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                                       : QAbstractSlider::SliderPageStepSub);
         }},
    };
    return all;
}

// Where a run of scroll steps starts, and which way it goes.
struct Stretch
{
    const char *name;
    Where where;
    int direction;
};

constexpr Stretch stretches[]{
    {"down_start", Where::Start, 1},
    {"down_middle", Where::Middle, 1},
    {"up_middle", Where::Middle, -1},
    {"up_end", Where::End, -1},
};

// The text at the top left of the text area, as a screen reader finds it: it changes when the text
// scrolls.
int topoffset(const Editor &e)
{
    QAccessibleInterface *area = QAccessible::queryAccessibleInterface(e.txtarea());
    return area->textInterface()->offsetAtPoint(e.viewport()->mapToGlobal(QPoint(2, 2)));
}

}  // namespace

// Each named way to scroll, steps times in a row from each place, every step timed to the repaint,
// with the median, the slowest, how many steps moved the text and how far: an arrow should move a
// row or a few, a page about a screenful.
void childscroll(const QString &path, int steps, const QStringList &names)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    for (const QString &name : names) {
        const Scroll &scroll = called(scrolls(), name, "way to scroll");
        for (const Stretch &stretch : stretches) {
            e.view()->setcaret(positionof(e, stretch.where));
            e.settle();
            std::vector<double> times;
            std::vector<double> distances;  // UTF-16 units, of the steps that moved the text
            for (int i = 0; i < steps; ++i) {
                const int top = topoffset(e);
                QElapsedTimer timer;
                timer.start();
                scroll.perform(e, stretch.direction);
                e.settle();
                times.push_back(timer.nsecsElapsed() / 1e9);
                if (topoffset(e) != top)
                    distances.push_back(std::abs(topoffset(e) - top));
            }
            const QString figure = name + u"_"_s + QLatin1StringView(stretch.name);
            report(figure, median(times));
            report(figure + u"_slowest"_s, *std::max_element(times.begin(), times.end()));
            report(figure + u"_moved"_s, double(distances.size()));
            report(figure + u"_distance"_s, median(distances));
        }
    }
}

// Every way to scroll, in runs of steps from the start, the middle and the end.
QList<Row> scrollrows(const QString &path, const QString &prefix, const QString &label, const Options &options)
{
    QStringList names;
    for (const Scroll &scroll : scrolls())
        names << scroll.name;
    const int steps = options.quick ? 3 : 50;
    const Results results = eachname(u"scroll"_s, path, steps, names, options);
    QList<Row> rows;
    for (const Scroll &scroll : scrolls()) {
        for (const Stretch &stretch : stretches) {
            const QString figure = scroll.name + u"_"_s + QLatin1StringView(stretch.name);
            const double slowest = results[figure + u"_slowest"_s].first;
            const int moved = int(results[figure + u"_moved"_s].first);
            Row row{prefix + figure + u"_"_s + label, results[figure].first, 0, results[figure].second,
                    u"median of %1 in a row; slowest %2 ms; %3 moved the text, by a median %4 characters"_s.arg(steps)
                        .arg(slowest * 1000, 0, 'f', 1)
                        .arg(moved)
                        .arg(results[figure + u"_distance"_s].first, 0, 'f', 0)};
            aimat(row, frame, slowest);
            if (moved == 0) {
                row.missed = true;
                row.aim = u"nothing scrolled"_s;
            }
            rows << row;
        }
    }
    return rows;
}
