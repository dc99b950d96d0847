// Keys, the wheel and resizing: each action timed to the repaint at the start, the middle and the
// end of the file, with or without a screen reader.
#include "keys.h"

#include "measure.h"
#include "screenreader.h"

#include <QElapsedTimer>
#include <QWheelEvent>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// One thing a user does to the text area.
struct Action
{
    QString name;
    void (*perform)(Editor &);
    std::vector<Where> where;  // the caret positions where it has something to do
    void (*prepare)(Editor &) = nullptr;  // before each repetition, untimed, with the caret in place
};

void resizewindow(Editor &e)
{
    const int width = e.root.width() == 800 ? 700 : 800;
    e.root.resize(width, 780);
}

const std::vector<Action> &actions()
{
    using enum Where;
    static const std::vector<Action> all{
        {u"type"_s, [](Editor &e) { press(e, Qt::Key_X); }, {Start, Middle, End}},
        {u"backspace"_s, [](Editor &e) { press(e, Qt::Key_Backspace); }, {Middle, End}},
        {u"down"_s, [](Editor &e) { press(e, Qt::Key_Down); }, {Start, Middle}},
        {u"pagedown"_s, [](Editor &e) { press(e, Qt::Key_PageDown); }, {Start, Middle}},
        {u"ctrl_end"_s, [](Editor &e) { press(e, Qt::Key_End, Qt::ControlModifier); }, {Start, Middle}},
        {u"ctrl_home"_s, [](Editor &e) { press(e, Qt::Key_Home, Qt::ControlModifier); }, {Middle, End}},
        {u"wheel"_s, [](Editor &e) { wheelnotch(e, 1); }, {Start, Middle}},
        {u"resize"_s, resizewindow, {Start, Middle, End}},
        // The first edit far from the last one: a character was just typed at the end, and the
        // chunk at the start gets its first edit (once in a run; the later ones find it edited).
        {u"far_type"_s,
         [](Editor &e) {
             press(e, Qt::Key_Home, Qt::ControlModifier);
             press(e, Qt::Key_X);
         },
         {End},
         [](Editor &e) { press(e, Qt::Key_X); }},
    };
    return all;
}

}  // namespace

const char *nameof(Where where)
{
    switch (where) {
    case Where::Start: return "start";
    case Where::Middle: return "middle";
    case Where::End: return "end";
    }
    return "";
}

// One notch of the mouse wheel on the text; direction 1 scrolls down, -1 up.
void wheelnotch(Editor &e, int direction)
{
    const QPointF inside(e.viewport()->width() / 2.0, e.viewport()->height() / 2.0);
    QWheelEvent wheel(inside, e.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e.viewport(), &wheel);
}

// In bytes.
qsizetype positionof(const Editor &e, Where where)
{
    const TextBuffer &text = e.view()->buffer();
    switch (where) {
    case Where::Start: return 0;
    case Where::Middle: return text.characterstart(text.size() / 2);
    case Where::End: return text.size();
    }
    return 0;
}

// Each named action, repeated with the caret put back where it is timed, with the median and the
// slowest of the repetitions: as many as asked for, or as many as start within a few seconds, so
// that an action that takes seconds still ends.
void childkeys(const QString &path, int repetitions, const QStringList &names, Listener listener)
{
    constexpr qint64 budget = 5'000'000'000;  // ns
    if (listener == Listener::ScreenReader)
        listen();
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    for (const QString &name : names) {
        const Action &action = called(actions(), name, "action");
        for (const Where where : action.where) {
            std::vector<double> times;
            qint64 events = 0;
            qint64 units = 0;
            QElapsedTimer spent;
            spent.start();
            while (int(times.size()) < repetitions && (times.empty() || spent.nsecsElapsed() < budget)) {
                e.view()->setcaret(positionof(e, where));
                if (action.prepare)
                    action.prepare(e);
                e.settle();
                const QSize before = e.viewport()->size();
                const qint64 heard = heardevents;
                const qint64 read = heardunits;
                QElapsedTimer timer;
                timer.start();
                action.perform(e);
                e.settle();
                times.push_back(timer.nsecsElapsed() / 1e9);
                events += heardevents - heard;
                units += heardunits - read;
                if (action.perform == resizewindow && e.viewport()->size() == before)
                    qFatal("the window did not resize");
            }
            const QString figure = name + u"_"_s + QLatin1StringView(nameof(where));
            report(figure, median(times));
            report(figure + u"_slowest"_s, *std::max_element(times.begin(), times.end()));
            report(figure + u"_count"_s, double(times.size()));
            report(figure + u"_events"_s, double(events) / double(times.size()));
            report(figure + u"_units"_s, double(units) / double(times.size()));
        }
    }
}

// Every action at every place it is timed, with or without a screen reader listening.
QList<Row> keyrows(const QString &path, const QString &prefix, const QString &label, const Options &options,
                   Listener listener)
{
    QStringList names;
    for (const Action &action : actions())
        names << action.name;
    const bool reader = listener == Listener::ScreenReader;
    const Results results
        = eachname(reader ? u"keys_screenreader"_s : u"keys"_s, path, options.quick ? 3 : 25, names, options);
    QList<Row> rows;
    for (const Action &action : actions()) {
        for (const Where where : action.where) {
            const QString figure = action.name + u"_"_s + QLatin1StringView(nameof(where));
            const double slowest = results[figure + u"_slowest"_s].first;
            QString note = u"median of %1; slowest %2 ms"_s.arg(results[figure + u"_count"_s].first)
                               .arg(slowest * 1000, 0, 'f', 1);
            if (reader)
                note += u"; %1 events, %2 characters read a key"_s.arg(results[figure + u"_events"_s].first, 0, 'f', 1)
                            .arg(results[figure + u"_units"_s].first, 0, 'f', 0);
            Row row{prefix + figure + u"_"_s + label, results[figure].first, 0, results[figure].second, note};
            aimat(row, frame, slowest);
            rows << row;
        }
    }
    return rows;
}
