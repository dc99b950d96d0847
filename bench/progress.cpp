// The progress dialog of a long Open and Save, on a slow disk or a huge file: when it shows, how
// long it stands still, and how soon Escape ends the command.
#include "progress.h"

#include "measure.h"
#include "measurededitor.h"
#include "slowdisk.h"
#include "workprogress.h"

#include <QElapsedTimer>
#include <QProgressDialog>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// Every read and write of the slow disk takes at most this much, as a network folder may.
constexpr size_t slowpiece = 16 * 1024;

// The progress dialog of one command as the user sees it: when it first shows, each change of its
// label or bar, and when it goes, as the editor's prompts hand it over. With escape, Escape is
// pressed on it when it is first seen.
class DialogWatch
{
public:
    DialogWatch(FixedPrompts &watched, bool pressescape)
        : prompts(watched)
        , escape(pressescape)
    {
        prompts.whileworking = [this](QProgressDialog *dialog) { look(dialog); };
        clock.start();
    }
    ~DialogWatch() { prompts.whileworking = nullptr; }
    DialogWatch(const DialogWatch &) = delete;
    DialogWatch &operator=(const DialogWatch &) = delete;

    qint64 shown = -1;  // ns from the start of the command; -1: never shown
    qint64 pressed = -1;  // when Escape was pressed
    qint64 closed = -1;  // when the dialog went
    std::vector<qint64> updates;  // when its label or bar was seen changed, the first sighting included
    QElapsedTimer clock;

    // The longest time the dialog stood still while shown: between two updates, or from the last
    // one to its closing.
    qint64 longestgap() const
    {
        qint64 longest = 0;
        for (size_t i = 1; i < updates.size(); ++i)
            longest = std::max(longest, updates[i] - updates[i - 1]);
        if (!updates.empty() && closed >= 0)
            longest = std::max(longest, closed - updates.back());
        return longest;
    }

private:
    void look(QProgressDialog *dialog)
    {
        const qint64 now = clock.nsecsElapsed();
        if (shown < 0) {
            shown = now;
            QObject::connect(dialog, &QObject::destroyed, [this] { closed = clock.nsecsElapsed(); });
        }
        if (dialog->labelText() != label || dialog->value() != value) {
            label = dialog->labelText();
            value = dialog->value();
            updates.push_back(now);
        }
        if (escape && pressed < 0) {
            pressed = clock.nsecsElapsed();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }

    FixedPrompts &prompts;
    bool escape;
    QString label;
    int value = -1;
};

}  // namespace

// One long Open or Save, watched as it runs to its end, and one stopped with Escape as soon as its
// dialog shows; pausems > 0 makes the disk slow (SlowDisk). A save first opens the file, on the
// real disk, and saves it as it is.
void childprogress(const QString &path, const QString &command, int pausems)
{
    Editor e(path);
    const bool saving = command == u"save"_s;
    if (saving)
        e.open();
    std::optional<SlowDisk> slow;
    if (pausems > 0)
        slow.emplace(std::chrono::milliseconds(pausems), slowpiece);
    const auto perform = [&] {
        if (saving)
            e.editor.savefile();
        else
            e.editor.openfile();
    };
    const QString before = e.status();
    {
        DialogWatch stopped(e.prompts, true);
        perform();
        const qint64 returned = stopped.clock.nsecsElapsed();
        e.settle();
        if (stopped.pressed >= 0)
            report(u"escape"_s, (returned - stopped.pressed) / 1e9);
        report(u"stopped"_s, e.status() == before);
        report(u"stopped_command"_s, returned / 1e9);
    }
    DialogWatch watch(e.prompts, false);
    perform();
    const qint64 returned = watch.clock.nsecsElapsed();
    e.settle();
    if (!e.status().startsWith(saving ? u"Saved Successfully"_s : u"Opened Successfully"_s))
        qFatal("the %s did not succeed: %s", qPrintable(command), qPrintable(e.status()));
    if (watch.shown >= 0) {
        report(u"shown"_s, watch.shown / 1e9);
        report(u"gap"_s, watch.longestgap() / 1e9);
        report(u"updates"_s, double(watch.updates.size()));
        report(u"showing"_s, ((watch.closed >= 0 ? watch.closed : returned) - watch.shown) / 1e9);
    }
    report(u"command"_s, returned / 1e9);
}

// The progress dialog of a long Open and a long Save: when it shows, how long it stands still, and
// how soon Escape ends the command. pausems > 0: on a slow disk (SlowDisk).
QList<Row> progressrows(const QString &path, const QString &label, int pausems, int runs)
{
    QList<Row> rows;
    for (const QString &command : {u"open"_s, u"save"_s}) {
        const Results results = medians({u"progress"_s, path, QString::number(pausems), command}, runs);
        const QString prefix = u"progress_"_s + command + u"_"_s;
        const double commandtime = results[u"command"_s].first;
        if (!results.contains(u"shown"_s)) {
            Row none{prefix + u"shown_"_s + label, commandtime, 0, 0,
                     u"the %1 showed no dialog at all; the seconds are the whole %1"_s.arg(command)};
            aimat(none, 0.5, commandtime);
            rows << none;
        } else {
            const double shown = results[u"shown"_s].first;
            Row first{prefix + u"shown_"_s + label, shown, 0, results[u"shown"_s].second,
                      u"from the start of the %1 (%2 s in all) to its dialog shown: %3 ms after the %4 ms delay"_s
                          .arg(command)
                          .arg(commandtime, 0, 'f', 3)
                          .arg((shown - WorkProgress::delay / 1000.0) * 1000, 0, 'f', 1)
                          .arg(WorkProgress::delay)};
            aimat(first, 0.5, shown);
            Row gap{prefix + u"gap_"_s + label, results[u"gap"_s].first, 0, 0,
                    u"the longest time its label and bar stood still while shown, to its closing included; "
                    "%1 updates in %2 s"_s.arg(results[u"updates"_s].first)
                        .arg(results[u"showing"_s].first, 0, 'f', 3)};
            aimat(gap, 0.25, gap.seconds);
            rows << first << gap;
        }
        if (!results.contains(u"escape"_s)) {
            Row none{prefix + u"escape_"_s + label, 0, 0, 0,
                     u"not measured: the %1 that was to be stopped showed no dialog (it took %2 s)"_s.arg(command).arg(
                         results[u"stopped_command"_s].first, 0, 'f', 3)};
            rows << none;
            continue;
        }
        Row escape{prefix + u"escape_"_s + label, results[u"escape"_s].first, 0, 0,
                   results[u"stopped"_s].first > 0.5 ? u"Escape on the dialog to the command's return; stopped"_s
                                                     : u"Escape on the dialog to the command's return; NOT stopped: "
                                                       "it ran to its end"_s};
        aimat(escape, 0.2, escape.seconds);
        if (results[u"stopped"_s].first < 0.5) {
            escape.missed = true;
            escape.aim = u"not stopped"_s;
        }
        rows << escape;
    }
    return rows;
}
