// The rows of a long line that end before greedy wrapping would end them, where its pieces of
// layout meet.
#include "rowbreaks.h"

#include "inputs.h"
#include "measure.h"
#include "measurededitor.h"
#include "texts.h"
#include "view/layoutengine.h"

#include <QFile>
#include <QRandomGenerator>

using namespace Qt::StringLiterals;

// Forced row breaks over all of a long line, laid out as the text area lays it out.
void childbreaks(const QString &path)
{
    Editor e(path);
    e.open();
    LayoutEngine engine;
    engine.setfont(e.view()->font());
    engine.newtext(&e.view()->buffer());
    engine.setsize(e.viewport()->width() - 8, e.viewport()->height() - 8);
    qint64 forced = 0;
    LayoutEngine::Row row = engine.firstrow();
    forced += engine.breaksearly(row.unit);
    for (LayoutEngine::Row next = row; engine.nextrow(next); row = next) {
        if (next.unit != row.unit) {
            engine.trim();
            forced += engine.breaksearly(next.unit);
        }
    }
    report(u"breaks"_s, double(forced));
}

// The forced row breaks of a long line of each kind.
QList<Row> breakrows(const QTemporaryDir &scratch, const Options &options)
{
    const qint64 size = options.quick ? 200'000 : 2'000'000;
    QRandomGenerator random(20270101);
    const QList<std::pair<QString, QByteArray>> kinds{
        {u"prose"_s, oneline(size)},
        {u"base64"_s, base64(size, random)},
        {u"nul"_s, QByteArray(size, '\0')},
        {u"equals"_s, QByteArray(size, '=')},
    };
    QList<Row> rows;
    for (const auto &[kind, bytes] : kinds) {
        const QString path = writefile(scratch, u"breaks.txt"_s, bytes);
        const auto counted = measure({u"breaks"_s, path});
        Row row{u"forced_breaks_"_s + kind, counted[u"breaks"_s].first, 0, counted[u"breaks"_s].second,
                u"a count, not seconds: rows cut short in one line of %1"_s.arg(labelof(size))};
        row.missed = row.seconds > 0;
        row.aim = u"aim 0: %1"_s.arg(row.missed ? u"MISSED"_s : u"met"_s);
        rows << row;
        QFile::remove(path);
    }
    return rows;
}
