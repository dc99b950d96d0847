// The layout engine on its own, without a widget: the rows of long lines laid out in pieces against
// one QTextLayout of the whole line.
#include "document/textbuffer.h"
#include "document/textdocument.h"
#include "document/utf8.h"
#include "texts.h"
#include "view/layoutengine.h"

#include <QRandomGenerator>
#include <QTest>
#include <QTextLayout>

#include <algorithm>
#include <set>

using namespace Qt::StringLiterals;

namespace {

// The size in bytes is rounded down to whole characters, so no UTF-8 sequence is cut: 163,840
// bytes of a three-byte character give 54,613 copies, 163,839 bytes.
QByteArray repeated(qsizetype size, const QString &character)
{
    const QByteArray one = character.toUtf8();
    return one.repeated(size / one.size());
}

QByteArray cjk(qsizetype size, QRandomGenerator &random)
{
    const QString ideographs = u"中文字符测试排版换行宽度的一是不了人我在有他这为之大来以个上们"_s;
    QString text;
    for (qsizetype units = size / 3; units > 0; --units)
        text += ideographs[random.bounded(int(ideographs.size()))];
    return text.toUtf8();
}

// The UTF-16 string a line shows, with the byte offset of each index.
struct Shown
{
    QString string;
    std::vector<qsizetype> byteoffsets;
};

// A control character other than tab becomes the picture at 0x2400 plus its code, so NUL shows as
// U+2400. One UTF-16 unit replaces one, which keeps the string's indexes in step with byteoffsets.
Shown shownof(const QByteArray &utf8)
{
    Shown shown{utf16of(utf8), {}};
    for (QChar &character : shown.string) {
        if (character.unicode() < 0x20 && character != u'\t')
            character = QChar(char16_t(0x2400 + character.unicode()));
    }
    // Each UTF-16 unit gets one entry. Continuation bytes add none, and the lead byte of a
    // four-byte sequence adds two, since it becomes a surrogate pair: characters of 1, 3 and 4
    // bytes give 0, 1, 4, 4 and the closing 8. That last entry lets an index at the string's end
    // be looked up too.
    for (qsizetype at = 0; at < utf8.size(); ++at) {
        if (iscontinuation(utf8[at]))
            continue;
        shown.byteoffsets.push_back(at);
        if ((quint8(utf8[at]) & 0xF8) == 0xF0)
            shown.byteoffsets.push_back(at);
    }
    shown.byteoffsets.push_back(utf8.size());
    return shown;
}

struct Rows
{
    std::vector<qsizetype> starts;  // bytes
    std::vector<int> lengths;  // UTF-16 units
    // Counts units that break early, not rows. It stays 0 in the rows modelrows makes.
    qsizetype forced = 0;
    bool covered = true;  // each row starts where the one before ends
};

Rows rowsof(LayoutEngine &engine, const TextBuffer &text)
{
    Rows rows;
    std::set<LayoutEngine::Unit> seen;
    qsizetype end = 0;
    LayoutEngine::Row row = engine.firstrow();
    // Even an empty text has a first row, so the row is read before nextrow is asked for another.
    do {
        const LayoutEngine::Layout &piece = engine.layout(row.unit);
        const QTextLine line = engine.line(row);
        const qsizetype start = piece.offset(line.textStart());
        // A row of no length counts as a failure unless the text itself is empty; otherwise a walk
        // that stands still would pass as covering.
        rows.covered = rows.covered && start == end && (line.textLength() > 0 || text.size() == 0);
        end = piece.offset(line.textStart() + line.textLength());
        rows.starts.push_back(start);
        rows.lengths.push_back(line.textLength());
        // Many rows share a unit, so the set lets each unit's early break count once.
        if (seen.insert(row.unit).second && engine.breaksearly(row.unit))
            ++rows.forced;
    } while (engine.nextrow(row));
    rows.covered = rows.covered && end == text.size();
    return rows;
}

// One QTextLayout of the whole line, as the engine would lay it out whole.
Rows modelrows(const QByteArray &line, const QFont &font, const QTextOption &option, qreal width)
{
    const Shown shown = shownof(line);
    QTextLayout layout(shown.string, font);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    Rows rows;
    layout.beginLayout();
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        rows.starts.push_back(shown.byteoffsets[std::size_t(row.textStart())]);
        rows.lengths.push_back(row.textLength());
    }
    layout.endLayout();
    return rows;
}

// Rows that greedy wrapping from their start would not end where they end. The whole line has a
// few too, where whether a break is allowed depends on the text before the row.
qsizetype shortrows(const QByteArray &line, const Rows &rows, const QFont &font, const QTextOption &option, qreal width)
{
    qsizetype count = 0;
    // The last row is left out: it ends because the text does, not because the width is used up.
    for (std::size_t row = 0; row + 1 < rows.starts.size(); ++row) {
        const qsizetype from = rows.starts[row];
        // The 512 bytes past the row give the probe something to go on with. Without them its
        // first line could never be longer than the row, and a row broken too early would look
        // right.
        const QString string = shownof(line.mid(from, rows.starts[row + 1] - from + 512)).string;
        QTextLayout probe(string, font);
        probe.setTextOption(option);
        probe.beginLayout();
        QTextLine first = probe.createLine();
        first.setLineWidth(width);
        count += first.textLength() != rows.lengths[row];
        probe.endLayout();
    }
    return count;
}

}  // namespace

// QTest pairs a test with the slot of the same name plus _data, so the two must be renamed
// together.
class tst_LayoutEngine : public QObject
{
    Q_OBJECT

private slots:
    void piecesWrapAsTheWholeLine_data();
    void piecesWrapAsTheWholeLine();
    void editsKeepTheRowsOfTheWholeLine_data();
    void editsKeepTheRowsOfTheWholeLine();
};

void tst_LayoutEngine::piecesWrapAsTheWholeLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("family");
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("seamless");  // no forced break expected
    // The seed is fixed, so a failure comes back on the next run. The rows below draw from this
    // one generator in turn: adding or moving a row changes the texts and widths of those after
    // it.
    QRandomGenerator random(20270101);
    const auto width = [&random] { return qreal(300 + random.bounded(1300)); };
    constexpr qsizetype size = 160 * 1024;
    for (const QString &family : {u"DejaVu Sans Mono"_s, u"DejaVu Sans"_s}) {
        const QByteArray name = family.toUtf8();
        // At 1 MiB this line is over the 256 KiB limit in the test, so its rows are compared with
        // the model but not probed one by one.
        if (family == u"DejaVu Sans Mono"_s)
            QTest::newRow(name + ": prose of 1 Mi") << words(1024 * 1024, random) << family << width() << true;
        QTest::newRow(name + ": prose") << words(size, random) << family << width() << true;
        QTest::newRow(name + ": prose at 1500") << words(size, random) << family << qreal(1500) << true;
        QTest::newRow(name + ": mixed scripts") << words(size, random, Words::Mixed) << family << width() << false;
        QTest::newRow(name + ": tabs") << words(size, random, Words::Tabs) << family << width() << true;
        QTest::newRow(name + ": control pictures")
            << words(size, random, Words::Controls) << family << width() << false;
        QTest::newRow(name + ": base64") << base64(size, random) << family << width() << true;
        QTest::newRow(name + ": NUL") << QByteArray(size, '\0') << family << width() << true;
        QTest::newRow(name + ": equals signs") << QByteArray(size, '=') << family << width() << true;
        QTest::newRow(name + ": one CJK character") << repeated(size, u"中"_s) << family << width() << true;
        QTest::newRow(name + ": CJK") << cjk(size, random) << family << width() << false;
        QTest::newRow(name + ": prose, NUL, prose")
            << words(40'000, random) + QByteArray(50'000, '\0') + words(40'000, random) << family << width() << true;
    }
}

// Rows from pieces are those of one layout of the whole line wherever junctions met, every row
// but the last is as long as greedy wrapping makes it but at a counted forced break, and the rows
// are the same whatever order the pieces are laid out in and after the cache was trimmed.
void tst_LayoutEngine::piecesWrapAsTheWholeLine()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, family);
    QFETCH(qreal, width);
    QFETCH(bool, seamless);
    const TextBuffer text(line);
    LayoutEngine engine;
    engine.setfont(QFont(family, 11));
    engine.newtext(&text);
    engine.setsize(width, 600);
    const Rows rows = rowsof(engine, text);
    QVERIFY(rows.covered);
    // With a single segment there would be no junction, and the comparison with the whole line
    // would prove nothing.
    QVERIFY(engine.segments(0) > 1);
    // The model takes font and options from a piece the engine laid out, so that the two can
    // differ only by the cutting into pieces.
    const LayoutEngine::Layout &first = engine.layout({0, 0});
    const QFont font = first.layout.font();
    const QTextOption option = first.layout.textOption();
    if (seamless)
        QCOMPARE(rows.forced, 0);
    // Without a forced break the rows must match the model exactly. With some, rows after a break
    // may shift, so only the number of short rows is bounded: the model's own plus one for each
    // forced break.
    const Rows model = modelrows(line, font, option, width);
    if (rows.forced == 0)
        QVERIFY(rows.starts == model.starts);
    if (line.size() <= 256 * 1024)
        QVERIFY(shortrows(line, rows, font, option, width)
                <= shortrows(line, model, font, option, width) + rows.forced);

    LayoutEngine jumped;
    jumped.setfont(QFont(family, 11));
    jumped.newtext(&text);
    jumped.setsize(width, 600);
    QRandomGenerator random(qHash(line.left(64)));
    // A second engine meets the pieces out of order: each jump lays out the unit at a random
    // offset, scrolls there and trims before the next. The full walk afterwards must still give
    // the rows of the engine that went straight through.
    for (int jump = 0; jump < 12; ++jump) {
        const qsizetype offset = random.bounded(int(line.size()));
        jumped.layout(jumped.unitat(offset));
        jumped.ensurevisible(offset);
        jumped.trim();
    }
    const Rows again = rowsof(jumped, text);
    jumped.trim();
    QVERIFY(again.starts == rows.starts);
    QCOMPARE(again.forced, rows.forced);
    QVERIFY(rowsof(jumped, text).starts == rows.starts);
}

void tst_LayoutEngine::editsKeepTheRowsOfTheWholeLine_data()
{
    QTest::addColumn<int>("seed");
    for (int seed = 1; seed <= 4; ++seed)
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

// After random edits of a long line of prose, its rows are those of one layout of the new line.
void tst_LayoutEngine::editsKeepTheRowsOfTheWholeLine()
{
    QFETCH(int, seed);
    QRandomGenerator random(seed);
    TextBuffer text(words(200'000, random));
    LayoutEngine engine;
    engine.setfont(QFont(u"DejaVu Sans Mono"_s, 11));
    engine.newtext(&text);
    const qreal width = 300 + random.bounded(1200);
    engine.setsize(width, 600);
    // Laying out the whole line first means the edits meet pieces that already exist, not an empty
    // cache.
    rowsof(engine, text);
    for (int step = 0; step < 30; ++step) {
        const qsizetype from = random.bounded(int(text.size()));
        // Every fifth step may remove up to 29,999 bytes and every seventh may insert a long text,
        // so pieces vanish, grow and split. The other steps change a few bytes, as typing does.
        const qsizetype to = std::min(text.size(), from + random.bounded(step % 5 == 0 ? 30'000 : 20));
        const QByteArray inserted = words(random.bounded(step % 7 == 0 ? 40'000 : 12), random);
        QVERIFY(text.replace(from, to, inserted));
        // The engine hears of the change after the text has it: from and removed are in terms of
        // the old text, inserted is the length of the new bytes.
        TextChange change;
        change.from = from;
        change.removed = to - from;
        change.inserted = inserted.size();
        engine.edited(change);
        engine.ensurevisible(from);
        engine.layout(engine.unitat(from));
    }
    const Rows rows = rowsof(engine, text);
    QVERIFY(rows.covered);
    QCOMPARE(rows.forced, 0);
    const LayoutEngine::Layout &first = engine.layout({0, 0});
    const QByteArray line = text.utf8(0, text.size());
    QVERIFY(rows.starts == modelrows(line, first.layout.font(), first.layout.textOption(), width).starts);

    // An engine that never saw the edits must find the same rows, so the result can't depend on
    // the history of the edited one.
    LayoutEngine fresh;
    fresh.setfont(QFont(u"DejaVu Sans Mono"_s, 11));
    fresh.newtext(&text);
    fresh.setsize(width, 600);
    QVERIFY(rowsof(fresh, text).starts == rows.starts);
}

QTEST_MAIN(tst_LayoutEngine)
#include "tst_layoutengine.moc"
