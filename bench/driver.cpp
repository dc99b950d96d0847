// The driver: one child process per measurement, picked by its mode's name, and the run of them all
// that makes the table.
#include "driver.h"

#include "bigedits.h"
#include "figures.h"
#include "files.h"
#include "inputs.h"
#include "keys.h"
#include "measure.h"
#include "progress.h"
#include "rowbreaks.h"
#include "scroll.h"
#include "startup.h"
#include "window.h"
#include "xserver.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// What a child is asked, after its mode: a path, a count and a list of names, each mode reading
// them its own way.
struct Request
{
    QString path;
    QString count;
    QStringList names;
};

struct ChildMode
{
    QStringView name;
    void (*run)(const Request &);
};

const ChildMode childmodes[]{
    {u"startup", [](const Request &r) { childstartup(r.path.toLongLong()); }},
    {u"startup_floor", [](const Request &r) { childstartupfloor(r.path.toLongLong()); }},
    {u"open", [](const Request &r) { childopen(r.path); }},
    {u"read_floor_malloc", [](const Request &r) { childreadfloormalloc(r.path); }},
    {u"read_floor_huge", [](const Request &r) { childreadfloorhuge(r.path); }},
    {u"save", [](const Request &r) { childsave(r.path); }},
    {u"save_floor", [](const Request &r) { childsavefloor(r.path); }},
    {u"read", [](const Request &r) { childread(r.path); }},
    {u"read_tail",
     [](const Request &r) {
         childreadtail(r.path, r.count.toInt(), r.names.value(0).toLongLong(), r.names.value(1).toInt());
     }},
    {u"keys", [](const Request &r) { childkeys(r.path, r.count.toInt(), r.names, Listener::None); }},
    {u"breaks", [](const Request &r) { childbreaks(r.path); }},
    {u"keys_screenreader",
     [](const Request &r) { childkeys(r.path, r.count.toInt(), r.names, Listener::ScreenReader); }},
    {u"replace_all", [](const Request &r) { childreplaceall(r.path); }},
    {u"scroll", [](const Request &r) { childscroll(r.path, r.count.toInt(), r.names); }},
    {u"paste", [](const Request &r) { childpaste(r.path, r.count.toLongLong()); }},
    {u"progress", [](const Request &r) { childprogress(r.path, r.names.value(0), r.count.toInt()); }},
    {u"window_open", [](const Request &r) { childwindowopen(r.path, r.count.toInt()); }},
};

// Starts a private X server; when it cannot start, it has no display and the figures on it say so.
void startx(XServer &server)
{
    if (const QString failed = server.start(QDeadlineTimer(30'000)); !failed.isEmpty())
        std::fprintf(stderr, "quorrel-bench: %s\n", qPrintable(failed));
}

}  // namespace

int child(const QStringList &arguments)
{
    const QString mode = arguments.value(2);
    const auto found = std::find_if(std::begin(childmodes), std::end(childmodes),
                                    [&](const ChildMode &candidate) { return candidate.name == mode; });
    if (found == std::end(childmodes))
        return 2;
    found->run({arguments.value(3), arguments.value(4), arguments.value(5).split(u',')});
    return 0;
}

int driver(const Options &options)
{
    const qint64 megabyte = 1'000'000;
    const qint64 gigabyte = 1000 * megabyte;
    const qint64 hugesize = 6 * gigabyte;
    QList<qint64> sizes{megabyte};
    if (!options.quick)
        sizes << 10 * megabyte << 100 * megabyte;
    if (options.huge)
        sizes << gigabyte << hugesize;
    const qint64 keysize = options.quick ? megabyte : 100 * megabyte;
    const qint64 linesize = options.quick ? megabyte : 10 * megabyte;
    const qint64 pastesize = options.quick ? megabyte : 10 * megabyte;
    const qint64 nulsize = options.quick ? 1000 : 10 * megabyte;
    const qint64 prosesize = options.quick ? megabyte : 50 * megabyte;
    // The real window opens this file; the progress dialog is watched on it, and on the 1 MB file
    // on a slow disk.
    const qint64 windowsize = options.huge ? gigabyte : megabyte;
    constexpr int slowpausems = 12;

    // Beside the program, on the disk the build lives on: /tmp may be memory, which flatters fsync.
    QTemporaryDir scratch(QCoreApplication::applicationDirPath() + u"/bench-XXXXXX"_s);
    // For the primary selection, which a selection made with the keys or the mouse becomes.
    XServer x11;
    startx(x11);
    // Another server for the real editor's window, with a window manager, which x11_ figures lack.
    XServer desktop;
    startx(desktop);
    QList<Row> rows = startuprows(options.runs);

    for (const qint64 size : sizes) {
        const QString label = labelof(size);
        const bool kept = size == hugesize;
        const QString path = kept ? hugefile(size) : writefile(scratch, label + u".txt"_s, generate(size));
        const QList<Row> files = filerows(path, label, options.runs, kept);
        rows << files;
        if (size == keysize || size >= gigabyte)
            rows << keyrows(path, {}, label, options, Listener::None);
        if (size == keysize || size == gigabyte) {
            rows << keyrows(path, u"a11y_"_s, label, options, Listener::ScreenReader);
            rows << replacerows(path, label, options, x11);
        }
        if (size == keysize) {
            rows << tailrows(path, label, options);
            const auto paste = medians({u"paste"_s, path, QString::number(pastesize)}, options.runs);
            rows << Row{u"paste_"_s + labelof(pastesize) + u"_into_"_s + label, paste[u"paste"_s].first, 0,
                        paste[u"paste"_s].second, u"Ctrl+V in the middle, to the repaint"_s};
        }
        if (size == megabyte)
            rows << progressrows(path, u"slow_"_s + label, slowpausems, options.runs);
        if (size == windowsize) {
            if (size == gigabyte)
                rows << progressrows(path, label, 0, options.runs);
            rows << windowrows(path, label, files.first().seconds, options.runs, desktop);
        }
        if (!kept)
            QFile::remove(path);
    }

    const QString label = labelof(linesize);
    const QString line = writefile(scratch, u"line.txt"_s, oneline(linesize));
    const auto open = medians({u"open"_s, line}, options.runs);
    rows << Row{u"line_open_"_s + label, open[u"open"_s].first, 0, open[u"open"_s].second,
                u"one line without a line break"_s};
    rows << keyrows(line, u"line_"_s, label, options, Listener::None);
    rows << scrollrows(line, u"line_"_s, label, options);
    QFile::remove(line);
    if (options.huge) {
        const QString hugeline = writefile(scratch, u"line.txt"_s, oneline(gigabyte));
        rows << keyrows(hugeline, u"line_"_s, labelof(gigabyte), options, Listener::None);
        QFile::remove(hugeline);
    }
    rows << breakrows(scratch, options);

    for (const bool linefeeds : {true, false}) {
        const QString nul = writefile(scratch, u"nul.txt"_s, nuls(nulsize, linefeeds));
        rows << keyrows(nul, linefeeds ? u"a11y_nul_"_s : u"a11y_nul_line_"_s, labelof(nulsize), options,
                        Listener::ScreenReader);
        if (!linefeeds)
            rows << keyrows(nul, u"nul_line_"_s, labelof(nulsize), options, Listener::None);
        QFile::remove(nul);
    }

    const QString paragraphs = writefile(scratch, u"prose.txt"_s, prose(prosesize));
    rows << scrollrows(paragraphs, u"prose_"_s, labelof(prosesize), options);

    printrows(rows);
    return 0;
}
