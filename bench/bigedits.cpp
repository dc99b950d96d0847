// Edits of much text at once: typing over a selection of all of it (offscreen and on X11, with the
// memory left), and pasting 10 MB into the middle.
#include "bigedits.h"

#include "inputs.h"
#include "measure.h"
#include "measurededitor.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Selects all the text, types one character over it and deletes that with Backspace, each timed
// to the repaint when asked.
void replaceall(Editor &e, const QString &prefix)
{
    e.setcursor(0);
    press(e, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    e.settle();
    if (e.anchor() != 0 || e.cursor() != e.length())
        qFatal("Ctrl+Shift+End did not select all the text");
    QElapsedTimer timer;
    timer.start();
    press(e, Qt::Key_X);
    e.settle();
    report(prefix, timer.nsecsElapsed() / 1e9);
    if (e.length() != 1)
        qFatal("typing over the whole text left %d characters", e.length());
    report(prefix + u"_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    timer.start();
    press(e, Qt::Key_Backspace);
    e.settle();
    report(prefix + u"_backspace"_s, timer.nsecsElapsed() / 1e9);
    if (e.length() != 0)
        qFatal("Backspace left %d characters", e.length());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The rows of one platform's typing over everything, from the medians of its processes.
QList<Row> replacerows(const QString &prefix, const QString &label, qint64 size, Results results)
{
    const double limit = std::max(0.05, 0.5 * size / 1e9);
    Row typed{prefix + u"replace_all_"_s + label, results[u"replace_all"_s].first, 0, results[u"replace_all"_s].second,
              u"a character typed over a selection of all the text, to the repaint"_s};
    aimat(typed, limit, typed.seconds);
    Row erased{prefix + u"replace_all_backspace_"_s + label, results[u"replace_all_backspace"_s].first, 0,
               results[u"replace_all_backspace"_s].second, u"then Backspace, to the repaint"_s};
    aimat(erased, limit, erased.seconds);
    const double idle = results[u"idle_rss"_s].first;
    const double held = results[u"held"_s].first;
    Row memory{prefix + u"replace_all_rss_"_s + label, results[u"rss"_s].first, idle + held, results[u"rss"_s].second,
               u"MB, not s: resident after both, against the idle editor's %1 MB (%2 MB before it showed "
               "any text) plus the text's %3 MB; PSS %4 MB, anonymous %5 MB; %6 MB after the typed character"_s
                   .arg(idle, 0, 'f', 1)
                   .arg(results[u"new_rss"_s].first, 0, 'f', 1)
                   .arg(held, 0, 'f', 1)
                   .arg(results[u"pss"_s].first, 0, 'f', 1)
                   .arg(results[u"anonymous"_s].first, 0, 'f', 1)
                   .arg(results[u"replace_all_rss"_s].first, 0, 'f', 1)};
    memory.missed = std::abs(memory.seconds / memory.floor - 1) > 0.10;
    memory.aim = u"aim within 10%: "_s + (memory.missed ? u"MISSED"_s : u"met"_s);
    return {typed, erased, memory};
}

}  // namespace

// Types over all of a file's text and deletes it, and tells the memory the process holds afterwards
// against the idle editor's. The idle editor has shown and deleted the file's first 64 KB the same
// way first, so that the fonts and caches any such text brings count on both sides and what
// differs is what the file leaves behind; the memory before anything was shown is given too.
void childreplaceall(const QString &path)
{
    Editor e(path);
    report(u"new_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    e.txtarea()->setFocus();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    e.settext(QString::fromUtf8(file.read(64 * 1024)));
    e.settle();
    replaceall(e, u"sample"_s);
    report(u"idle_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    e.open();
    replaceall(e, u"replace_all"_s);
    report(u"held"_s, e.text().toUtf8().size() / 1e6);
    report(u"rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    report(u"anonymous"_s, megabytes("/proc/self/status", "RssAnon:"));
    report(u"pss"_s, megabytes("/proc/self/smaps_rollup", "Pss:"));
}

// Ctrl+V of size bytes of text from the clipboard, in the middle of the file.
void childpaste(const QString &path, qint64 size)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(generate(size)));
    e.setcursor(e.length() / 2);
    e.settle();
    const int before = e.length();
    QElapsedTimer timer;
    timer.start();
    press(e, Qt::Key_V, Qt::ControlModifier);
    e.settle();
    report(u"paste"_s, timer.nsecsElapsed() / 1e9);
    if (e.length() == before)
        qFatal("nothing was pasted");
}

// Typing over a selection of the whole text and Backspace after it, and the memory left: on the
// offscreen platform, and on X11 (x11_), where the selection is also the primary selection.
QList<Row> replacerows(const QString &path, const QString &label, const Options &options, const XServer &x11)
{
    const qint64 size = QFileInfo(path).size();
    QList<Row> rows = replacerows({}, label, size, medians({u"replace_all"_s, path}, options.runs));
    if (x11.display.isEmpty())
        return rows << Row{u"x11_replace_all_"_s + label, 0, 0, 0, u"not measured: Xvfb did not start"_s};
    return rows << replacerows(u"x11_"_s, label, size,
                               medians({u"replace_all"_s, path}, options.runs, x11.qtenvironment()));
}
