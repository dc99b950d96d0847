// The layout of a text on screen: pieces laid out on demand, cached within a budget, and the rows
// the view scrolls by.
#include "view/layoutengine.h"

#include "document/textbuffer.h"
#include "document/textdocument.h"
#include "document/utf8.h"

#include <QFontMetrics>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLine>

#include <algorithm>
#include <cmath>

namespace {

// A unit's rows are estimated from this many units at most, spread over the text.
constexpr qsizetype calibrationsample = 4096;
// Bytes of that sample laid out to see how many rows they really take: a few milliseconds.
constexpr qsizetype calibrationlayout = 16 * 1024;
// Scrolling this many screens or less is counted row by row; farther is a jump, placed by estimate.
constexpr int countedscreens = 2;
// Rows past a cut within which the rows from the cut before usually meet the cut's own.
constexpr qsizetype overlaprows = 160;
// Pieces in a row whose rows from their cut did not meet the rows before, after which the rows
// start again from a cut.
constexpr qsizetype chainlimit = 16;

// C0 controls (but tab) and DEL take no room and show nothing as they are: each shows as its
// control picture (U+2400 to U+2421), one UTF-16 unit for one byte, so offsets map as before.
void showcontrols(QString &string)
{
    for (QChar &unit : string) {
        const char16_t code = unit.unicode();
        if ((code < 0x20 && code != u'\t') || code == 0x7F)
            unit = QChar(code == 0x7F ? char16_t(0x2421) : char16_t(0x2400 + code));
    }
}

// Bytes as shown, with the byte offset from from of each UTF-16 index where they are not all ASCII.
struct Shown
{
    QString string;
    std::vector<qsizetype> byteoffsets;
};

Shown shownof(const QByteArray &bytes)
{
    Shown shown{utf16of(bytes), {}};
    showcontrols(shown.string);
    if (shown.string.size() != bytes.size()) {
        shown.byteoffsets.reserve(std::size_t(shown.string.size()) + 1);
        for (qsizetype at = 0; at < bytes.size(); ++at) {
            if (iscontinuation(bytes[at]))
                continue;
            shown.byteoffsets.push_back(at);
            if ((quint8(bytes[at]) & 0xF8) == 0xF0)
                shown.byteoffsets.push_back(at);  // the low surrogate of the pair
        }
        shown.byteoffsets.push_back(bytes.size());
    }
    return shown;
}

// The row starts of a text wrapped greedily from its first byte, found one row at a time, so that
// a search for where two layouts meet lays out no more than it needs.
class Rows
{
public:
    Rows(const TextBuffer &buffer, qsizetype from, qsizetype to, const QFont &font, const QTextOption &option,
         qreal rowwidth)
        : start(from)
        , current(from)
        , width(rowwidth)
        , text(shownof(buffer.utf8(from, to)))
        , layout(text.string, font)
    {
        layout.setTextOption(option);
        layout.setCacheEnabled(true);
        layout.beginLayout();
    }
    ~Rows() { layout.endLayout(); }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;

    qsizetype rowstart() const { return current; }

    // On to the next row's start; false at the end of the text, where the last row may stop short.
    bool next()
    {
        if (done)
            return false;
        QTextLine line = layout.createLine();
        if (!line.isValid())
            return !(done = true);
        line.setLineWidth(width);
        const int end = line.textStart() + line.textLength();
        if (end >= text.string.size())
            return !(done = true);
        current = start + (text.byteoffsets.empty() ? end : text.byteoffsets[std::size_t(end)]);
        return true;
    }

private:
    qsizetype start;
    qsizetype current;
    qreal width;
    bool done = false;
    Shown text;
    QTextLayout layout;
};

// The first row start that both have, or -1 where one runs out first.
qsizetype meet(Rows &one, Rows &other)
{
    for (;;) {
        if (one.rowstart() == other.rowstart())
            return one.rowstart();
        Rows &behind = one.rowstart() < other.rowstart() ? one : other;
        if (!behind.next())
            return -1;
    }
}

}  // namespace

bool LayoutEngine::atclusterboundary(const QTextLayout &layout, int index)
{
    return index <= 0 || index >= layout.text().size()
        || layout.nextCursorPosition(layout.previousCursorPosition(index)) == index;
}

int LayoutEngine::cursorat(const QTextLayout &layout, const QTextLine &line, qreal x)
{
    const int index = line.xToCursor(x);
    if (atclusterboundary(layout, index))
        return index;
    const int before = layout.previousCursorPosition(index);
    const int after = layout.nextCursorPosition(index);
    return std::abs(line.cursorToX(before) - x) <= std::abs(line.cursorToX(after) - x) ? before : after;
}

int LayoutEngine::Layout::index(qsizetype at) const
{
    if (byteoffsets.empty())
        return int(at - start);
    return int(std::lower_bound(byteoffsets.begin(), byteoffsets.end(), at - start) - byteoffsets.begin());
}

qsizetype LayoutEngine::Layout::offset(int at) const
{
    if (byteoffsets.empty())
        return start + at;
    return start + byteoffsets[std::clamp<std::size_t>(std::size_t(at), 0, byteoffsets.size() - 1)];
}

LayoutEngine::LayoutEngine()
{
    setfont(textfont);
}

void LayoutEngine::newtext(const TextBuffer *text)
{
    buffer = text;
    units.rebuild(*buffer);
    preedit.clear();
    preeditformats.clear();
    forgetall();
    toprow = {};
    scrolled = 0;
    calibrate();
}

void LayoutEngine::edited(const TextChange &change)
{
    units.update(*buffer, change);
    follow(change);
    lowestknown = false;
    const qsizetype lastline = change.firstline + change.removedlines;
    const bool above = toprow.unit.line > change.firstline;
    if (toprow.unit.line > lastline)
        toprow.unit.line += change.addedlines - change.removedlines;
    else if (above)
        toprow = {{change.firstline, 0}, 0};
    if (toprow.unit.segment >= units.segments(toprow.unit.line))
        toprow = {{toprow.unit.line, 0}, 0};
    settop(toprow);
    // Rows above the top changed by an unknown number: the value is estimated again.
    if (above)
        scrolled = toprow == firstrow() ? 0 : std::max<qint64>(1, estimate(toprow));
    placevalue(0);
}

void LayoutEngine::setsize(qreal newwidth, qreal newheight)
{
    newwidth = std::max<qreal>(newwidth, 1);
    newheight = std::max<qreal>(newheight, 1);
    const bool rewrap = newwidth != width;
    qsizetype first = 0;
    if (rewrap && buffer && !layouts.empty()) {
        const Layout &shown = layout(toprow.unit);
        first = shown.offset(shown.layout.lineAt(toprow.textline).textStart());
    }
    width = newwidth;
    viewheight = newheight;
    lowestknown = false;
    if (!buffer)
        return;
    if (rewrap) {
        // Keep the first byte on screen on screen while the lines wrap anew.
        forgetall();
        calibrate();
        toprow = rowat(first);
        settop(toprow);
        scrolled = toprow == firstrow() ? 0 : std::max<qint64>(1, estimate(toprow));
    } else {
        settop(toprow);
    }
    placevalue(0);
}

namespace {

// The font, with the family that holds the control pictures after its own when it lacks them:
// QTextLayout then finds them at once instead of searching the fallbacks for every one, which made
// a line of NUL bytes several times slower to lay out than a line of letters.
QFont fontforpictures(const QFont &font)
{
    if (QFontMetricsF(font).inFont(QChar(0x2400)))
        return font;
    QTextLayout probe(QString(QChar(0x2400)), font);
    probe.beginLayout();
    probe.createLine();
    probe.endLayout();
    const QList<QGlyphRun> runs = probe.glyphRuns();
    if (runs.isEmpty())
        return font;
    const QString fallback = runs.front().rawFont().familyName();
    QStringList families = font.families().isEmpty() ? QStringList{font.family()} : font.families();
    if (fallback.isEmpty() || families.contains(fallback))
        return font;
    QFont withpictures = font;
    families.append(fallback);
    withpictures.setFamilies(families);
    return withpictures;
}

}  // namespace

void LayoutEngine::setfont(const QFont &font)
{
    textfont = fontforpictures(font);
    tabwidth = 8 * QFontMetricsF(textfont).horizontalAdvance(u' ');
    if (!buffer)
        return;
    forgetall();
    calibrate();
    settop(toprow);
    scrolled = toprow == firstrow() ? 0 : std::max<qint64>(1, estimate(toprow));
    placevalue(0);
}

void LayoutEngine::setpreedit(qsizetype offset, const QString &text, const QList<QTextLayout::FormatRange> &formats)
{
    if (preedit.isEmpty() && text.isEmpty())
        return;
    const Unit before = unitat(preeditat);
    preeditat = offset;
    preedit = text;
    preeditformats = formats;
    for (const Unit unit : {before, unitat(offset)}) {
        const auto found = layouts.find(unit);
        if (found != layouts.end()) {
            held -= found->second->cost;
            layouts.erase(found);
        }
    }
    lowestknown = false;
    // The composed text may change the rows of the top's unit.
    settop(toprow);
    placevalue(0);
}

const LayoutEngine::Layout &LayoutEngine::layout(Unit unit)
{
    const auto [from, to] = shownrange(unit);
    auto found = layouts.find(unit);
    if (found != layouts.end()) {
        const Layout &piece = *found->second;
        const bool longline = units.segments(unit.line) > 1;
        if (piece.start == from && piece.end == to
            && (!longline || piece.righttoleft == units.righttoleft(unit.line))) {
            found->second->used = ++clock;
            return piece;
        }
        held -= piece.cost;
        layouts.erase(found);
    }
    auto made = std::make_unique<Layout>();
    build(*made, unit, from, to, false);
    made->used = ++clock;
    held += made->cost;
    return *layouts.emplace(unit, std::move(made)).first->second;
}

QTextOption LayoutEngine::option(bool righttoleft) const
{
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTabStopDistance(tabwidth);
    option.setTextDirection(righttoleft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setAlignment(righttoleft ? Qt::AlignRight : Qt::AlignLeft);
    return option;
}

// A sample for calibration is laid out from its cut, without the text being composed.
void LayoutEngine::build(Layout &piece, Unit unit, qsizetype from, qsizetype to, bool sample)
{
    piece.start = from;
    piece.end = to;
    Shown shown = shownof(buffer->utf8(from, to));
    piece.string = std::move(shown.string);
    piece.byteoffsets = std::move(shown.byteoffsets);
    // A line takes its direction from its first strong character, and aligns to that side; a long
    // one from the whole line's, which ScrollUnits keeps.
    const bool longline = units.segments(unit.line) > 1;
    piece.righttoleft = longline ? units.righttoleft(unit.line) : piece.string.isRightToLeft();
    piece.layout.setText(piece.string);
    piece.layout.setFont(textfont);
    piece.layout.setTextOption(option(piece.righttoleft));
    piece.layout.setCacheEnabled(true);
    const bool composing = !sample && !preedit.isEmpty() && unitat(preeditat) == unit;
    if (composing) {
        const int at = piece.index(preeditat);
        piece.layout.setPreeditArea(at, preedit);
        QList<QTextLayout::FormatRange> formats = preeditformats;
        for (QTextLayout::FormatRange &format : formats)
            format.start += at;
        piece.layout.setFormats(formats);
    }
    piece.layout.beginLayout();
    for (QTextLine line = piece.layout.createLine(); line.isValid(); line = piece.layout.createLine()) {
        line.setLineWidth(width);
        // Rows as tall as the font's line spacing, also where a fallback font has leading.
        line.setLeadingIncluded(true);
        line.setPosition(QPointF(0, piece.height));
        piece.height += line.height();
    }
    piece.layout.endLayout();
    // QTextLayout keeps glyphs, advances, offsets and attributes for each character: about 64 bytes.
    piece.cost = 512 + (piece.string.size() + preedit.size()) * 66
        + qsizetype(piece.byteoffsets.capacity() * sizeof(qsizetype));
}

// Counted by the tests and the benchmark, not by the view: laying out the rows past the piece's end
// costs as much again as a few of its own.
bool LayoutEngine::breaksearly(Unit unit)
{
    const Layout &piece = layout(unit);
    const qsizetype lineend = buffer->lineend(unit.line);
    const bool composing = !preedit.isEmpty() && unitat(preeditat) == unit;
    if (composing || units.segments(unit.line) < 2 || piece.end >= lineend)
        return false;
    const QTextLine last = piece.layout.lineAt(piece.layout.lineCount() - 1);
    return endsearly(piece.offset(last.textStart()), piece.end, lineend, piece.righttoleft);
}

// Whether greedy wrapping from rowstart would take the row on past end.
bool LayoutEngine::endsearly(qsizetype rowstart, qsizetype end, qsizetype lineend, bool righttoleft) const
{
    const qsizetype reach = std::min(lineend, end + 4 * window() / overlaprows + 64);
    Rows row(*buffer, rowstart, reach, textfont, option(righttoleft), width);
    return !row.next() || row.rowstart() != end;
}

qsizetype LayoutEngine::window() const
{
    const qreal average = std::max<qreal>(QFontMetricsF(textfont).averageCharWidth(), 1);
    return overlaprows * std::max<qsizetype>(1, qsizetype(width / average));
}

std::pair<qsizetype, qsizetype> LayoutEngine::shownrange(Unit unit)
{
    const qsizetype from = shownstart(unit);
    if (unit.segment + 1 >= units.segments(unit.line))
        return {from, buffer->lineend(unit.line)};
    return {from, shownstart({unit.line, unit.segment + 1})};
}

qsizetype LayoutEngine::shownstart(Unit unit)
{
    if (unit.segment == 0)
        return buffer->linestart(unit.line);
    return junction(unit).at;
}

LayoutEngine::Unit LayoutEngine::unitat(qsizetype offset)
{
    Unit unit = units.unitat(*buffer, offset);
    if (unit.segment > 0 && offset < shownstart(unit))
        --unit.segment;
    return unit;
}

// Where a piece after a line's first starts to show rows: the first row start past its cut that
// the rows of the piece before share with its own rows from the cut; where none is shared before
// the piece's end, the first row start of the rows from before (their phase goes on into this
// piece); where those have none, its cut, a forced break. The rows of the piece before are taken
// from its cut where its own rows from the cut met its predecessor's, and otherwise from where it
// shows them, back over up to chainlimit pieces in a row, so that a junction depends on no more
// than a few pieces before it, and where a chain would grow longer the rows start again at a cut;
// the rows of a run of one character go on by arithmetic.
LayoutEngine::Junction LayoutEngine::junction(Unit unit)
{
    Junction made = natural(unit);
    if (made.at >= 0)
        return made;
    const Unit before{unit.line, unit.segment - 1};
    made.from = dependsfrom(unit);
    if (restarts(unit)) {
        made.at = made.cut;
        made.met = false;
    } else if (goeson(before)) {
        std::tie(made.at, made.met) = rowsmeet(shownstart(before), made.cut, made.to, made.righttoleft);
    } else {
        made.at = made.naturalat;
        made.met = made.natural;
    }
    return junctions[unit] = made;
}

// The junction as far as the piece's rows from the cut before decide it, which needs no other
// junction: whether they meet the piece's own rows, and where. A run's junction is whole.
LayoutEngine::Junction LayoutEngine::natural(Unit unit)
{
    const auto [cut, end] = units.range(*buffer, unit);
    const qsizetype previous = units.range(*buffer, {unit.line, unit.segment - 1}).first;
    const bool righttoleft = units.righttoleft(unit.line);
    const auto found = junctions.find(unit);
    if (found != junctions.end()) {
        const Junction &known = found->second;
        if (known.cut == cut && known.previous == previous && known.righttoleft == righttoleft)
            return known;
        junctions.erase(found);
    }
    const std::optional<char32_t> run = ScrollUnits::runof(*buffer, cut, end);
    if (run && run == ScrollUnits::runof(*buffer, previous, cut))
        return runjunction(unit, *run);
    const qsizetype until = std::min(end, cut + window());
    Junction made{-1, -1, previous, until, cut, previous, righttoleft, false, false};
    std::tie(made.naturalat, made.natural) = rowsmeet(previous, cut, until, righttoleft);
    return junctions[unit] = made;
}

// The first byte whose change may move a junction: the pieces whose rows meet or not decide whether
// it goes on from the rows before, back over a few pieces, or over a chain and the pieces that
// decide a restart.
qsizetype LayoutEngine::dependsfrom(Unit unit)
{
    const bool nearrestart = unit.segment % chainlimit <= 1;
    const qsizetype back = nearrestart ? chainlimit + 1 : 3;
    qsizetype from = units.range(*buffer, {unit.line, std::max<qsizetype>(0, unit.segment - back)}).first;
    const Unit before{unit.line, unit.segment - 1};
    if (carried(before))
        from = std::min(from, junction(before).from);
    return from;
}

// Whether the rows of a piece go on from where it shows them into the next piece rather than start
// again from the next cut: after a run, in a chain of pieces whose rows from the cut before did not
// meet their own, and where a chain's rows did not meet them either.
bool LayoutEngine::goeson(Unit piece)
{
    const auto [from, to] = units.range(*buffer, piece);
    return ScrollUnits::runof(*buffer, from, to) || inchain(piece) || (carried(piece) && !junction(piece).met);
}

// Whether a piece's rows from the cut before did not meet its own, and the chain of such pieces
// it ends goes on from the piece before.
bool LayoutEngine::inchain(Unit piece)
{
    return piece.segment > 0 && !restarts(piece) && !natural(piece).natural;
}

// Whether a piece starts its rows again from its cut, a forced break: at every chainlimit-th piece
// that ends chainlimit pieces in a row whose rows from the cut before did not meet their own, so
// that no chain is longer than twice that.
bool LayoutEngine::restarts(Unit piece)
{
    if (piece.segment < chainlimit || piece.segment % chainlimit != 0)
        return false;
    for (Unit back = piece; back.segment > piece.segment - chainlimit; --back.segment) {
        if (natural(back).natural)
            return false;
    }
    return true;
}

// Whether a piece shows the rows of the piece before it gone on.
bool LayoutEngine::carried(Unit piece)
{
    if (piece.segment == 0 || restarts(piece))
        return false;
    const Unit before{piece.line, piece.segment - 1};
    const auto [from, to] = units.range(*buffer, before);
    return ScrollUnits::runof(*buffer, from, to) || inchain(before);
}

// The first row start from cut on that the rows from start share with the rows from cut before
// until, and whether there is one; else the first row start of the rows from start, or cut. Rows
// inside a run of one character are as long as each other, so they are skipped by arithmetic, and
// in a run after cut the two meet only if in step.
std::pair<qsizetype, bool> LayoutEngine::rowsmeet(qsizetype start, qsizetype cut, qsizetype until, bool righttoleft)
{
    if (const std::optional<char32_t> before = ScrollUnits::runof(*buffer, start, cut)) {
        const qsizetype row = runrow(*before) * encodedlength(*before);
        start += (cut - start) / row * row;
    }
    const std::optional<char32_t> after = ScrollUnits::runof(*buffer, cut, until);
    const qsizetype afterrow = after ? runrow(*after) * encodedlength(*after) : 0;
    const QTextOption options = option(righttoleft);
    Rows rows(*buffer, start, after ? std::min(until, cut + 2 * afterrow + 8) : until, textfont, options, width);
    while (rows.rowstart() < cut) {
        if (!rows.next())
            return {cut, false};
    }
    const qsizetype onward = rows.rowstart();
    if (after)
        return {onward, (onward - cut) % afterrow == 0};
    Rows own(*buffer, cut, until, textfont, options, width);
    const qsizetype met = meet(rows, own);
    return {met >= 0 ? met : onward, met >= 0};
}

LayoutEngine::Junction LayoutEngine::runjunction(Unit unit, char32_t run)
{
    // Back over the pieces of the run to one whose start is known or comes from the text before it.
    std::vector<Unit> chain{unit};
    Unit base{unit.line, unit.segment - 1};
    while (base.segment > 0 && !junctions.contains(base)) {
        const auto [from, to] = units.range(*buffer, {base.line, base.segment - 1});
        if (ScrollUnits::runof(*buffer, from, to) != run)
            break;
        chain.push_back(base);
        --base.segment;
    }
    const qsizetype start = shownstart(base);
    const qsizetype dependsfrom = base.segment > 0 ? junction(base).from : buffer->linestart(base.line);
    const qsizetype row = runrow(run) * encodedlength(run);
    const bool righttoleft = units.righttoleft(unit.line);
    Junction made{start, start, dependsfrom, 0, 0, 0, righttoleft, true, true};
    for (auto piece = chain.rbegin(); piece != chain.rend(); ++piece) {
        const auto [cut, end] = units.range(*buffer, *piece);
        made.at += std::max<qsizetype>(0, (cut - made.at + row - 1) / row) * row;
        made.naturalat = made.at;
        made.to = end;
        made.cut = cut;
        made.previous = units.range(*buffer, {piece->line, piece->segment - 1}).first;
        junctions[*piece] = made;
    }
    return made;
}

// How many of run's characters a row holds: as many as fit, found by laying out a few rows of them.
qsizetype LayoutEngine::runrow(char32_t run)
{
    const auto found = runrows.find(run);
    if (found != runrows.end())
        return found->second;
    const QByteArray one = QString::fromUcs4(&run, 1).toUtf8();
    const Shown character = shownof(one);
    const qreal advance = std::max<qreal>(QFontMetricsF(textfont).horizontalAdvance(character.string), 1);
    qsizetype count = 2 * std::max<qsizetype>(1, qsizetype(width / advance)) + 8;
    for (;; count *= 2) {
        QTextLayout probe(shownof(one.repeated(count)).string, textfont);
        probe.setTextOption(option(false));
        probe.beginLayout();
        QTextLine line = probe.createLine();
        line.setLineWidth(width);
        const int fits = line.textLength();
        probe.endLayout();
        if (fits < count)
            return runrows[run] = std::max(1, fits);
    }
}

// After an edit, the layouts and junctions of pieces whose text it left alone stay, moved with it.
void LayoutEngine::follow(const TextChange &change)
{
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype editend = change.from + change.removed;
    std::map<Unit, std::unique_ptr<Layout>> keptlayouts;
    for (auto &[unit, piece] : layouts) {
        const bool before = piece->end <= change.from && piece->start < change.from;
        if (!before && piece->start < editend)
            continue;
        if (!before) {
            piece->start += delta;
            piece->end += delta;
        }
        keptlayouts.emplace(units.unitat(*buffer, piece->start), std::move(piece));
    }
    layouts = std::move(keptlayouts);
    held = 0;
    for (const auto &[unit, piece] : layouts)
        held += piece->cost;
    std::map<Unit, Junction> keptjunctions;
    for (auto [unit, known] : junctions) {
        const bool before = known.to <= change.from && known.from < change.from;
        if (!before && known.from < editend)
            continue;
        if (!before) {
            for (qsizetype *offset :
                 {&known.at, &known.naturalat, &known.from, &known.to, &known.cut, &known.previous}) {
                if (*offset >= 0)
                    *offset += delta;
            }
        }
        keptjunctions.emplace(units.unitat(*buffer, known.cut), known);
    }
    junctions = std::move(keptjunctions);
}

void LayoutEngine::trim()
{
    if (held <= budget)
        return;
    std::vector<std::pair<quint64, Unit>> byage;
    byage.reserve(layouts.size());
    for (const auto &[unit, piece] : layouts)
        byage.emplace_back(piece->used, unit);
    std::sort(byage.begin(), byage.end());
    for (const auto &[used, unit] : byage) {
        if (held <= budget / 2)
            break;
        const auto found = layouts.find(unit);
        held -= found->second->cost;
        layouts.erase(found);
    }
}

void LayoutEngine::forgetall()
{
    layouts.clear();
    junctions.clear();
    runrows.clear();
    held = 0;
    lowestknown = false;
}

LayoutEngine::Row LayoutEngine::rowat(qsizetype offset)
{
    const Unit unit = unitat(offset);
    const Layout &piece = layout(unit);
    const QTextLine line = piece.layout.lineForTextPosition(piece.index(offset));
    return {unit, line.isValid() ? line.lineNumber() : piece.layout.lineCount() - 1};
}

bool LayoutEngine::nextrow(Row &row)
{
    if (row.textline + 1 < layout(row.unit).layout.lineCount()) {
        ++row.textline;
        return true;
    }
    const qsizetype next = units.number(row.unit) + 1;
    if (next >= units.count())
        return false;
    row = {units.unit(next), 0};
    return true;
}

bool LayoutEngine::previousrow(Row &row)
{
    if (row.textline > 0) {
        --row.textline;
        return true;
    }
    const qsizetype previous = units.number(row.unit) - 1;
    if (previous < 0)
        return false;
    const Unit unit = units.unit(previous);
    row = {unit, layout(unit).layout.lineCount() - 1};
    return true;
}

LayoutEngine::Row LayoutEngine::lastrow()
{
    const Unit unit = units.last();
    return {unit, layout(unit).layout.lineCount() - 1};
}

// The lowest top that still fills the view: the last row sits at the bottom.
LayoutEngine::Row LayoutEngine::toplimit()
{
    if (lowestknown)
        return lowest;
    Row row = lastrow();
    qreal used = line(row).height();
    for (Row earlier = row; previousrow(earlier);) {
        used += line(earlier).height();
        if (used > viewheight)
            break;
        row = earlier;
    }
    lowest = row;
    lowestknown = true;
    return lowest;
}

qreal LayoutEngine::rowheight() const
{
    return std::max(1, QFontMetrics(textfont).lineSpacing());
}

int LayoutEngine::pagerows() const
{
    return std::max(1, int(viewheight / rowheight()));
}

// Rows beyond the first of each unit, per byte: counted from the lengths of a sample of units
// spread over the text, at the characters a row holds on average, then corrected by how many rows
// a few of them really take when laid out (words wrap whole, scripts differ in width).
void LayoutEngine::calibrate()
{
    const qreal average = std::max<qreal>(QFontMetricsF(textfont).averageCharWidth(), 1);
    const qsizetype perrow = std::max<qsizetype>(1, qsizetype(width / average));
    const qsizetype count = units.count();
    const qsizetype step = std::max<qsizetype>(1, count / calibrationsample);
    qint64 rows = 0;
    qint64 sampledbytes = 0;
    qint64 guessed = 0;
    qint64 laidout = 0;
    qsizetype budgetleft = calibrationlayout;
    // The laid-out few are spread over the sample too.
    const qsizetype stride = std::max<qsizetype>(1, count / step / 32) * step;
    for (qsizetype number = 0; number < count; number += step) {
        const Unit unit = units.unit(number);
        const auto [from, to] = units.range(*buffer, unit);
        const qsizetype length = to - from;
        const qint64 extra = length > 0 ? (length - 1) / perrow : 0;
        rows += extra;
        sampledbytes += length + 1;
        if (extra > 0 && number % stride == 0) {
            // A run of one character needs no layout to count its rows.
            if (const std::optional<char32_t> run = ScrollUnits::runof(*buffer, from, to)) {
                const qsizetype row = runrow(*run) * encodedlength(*run);
                guessed += extra;
                laidout += (length - 1) / row;
            } else if (length <= budgetleft) {
                Layout sample;
                build(sample, unit, from, to, true);
                guessed += extra;
                laidout += sample.layout.lineCount() - 1;
                budgetleft -= length;
            }
        }
    }
    const double correction = guessed > 0 ? double(laidout) / double(guessed) : 1;
    extrarows = sampledbytes > 0 ? double(rows) * correction / double(sampledbytes) : 0;
}

qint64 LayoutEngine::estimate(Unit unit) const
{
    const qsizetype start = units.range(*buffer, unit).first;
    return units.number(unit) + std::llround(extrarows * double(start));
}

// Whether the lowest top can lie at or before row. Every unit has a row at least, so only a row in
// the last screens' units can reach it; far from the end the last unit need not be laid out, which
// spares a key in the middle of a long line the layout of the line's last piece.
bool LayoutEngine::nearend(Row row) const
{
    return units.number(row.unit) + 2 * qint64(pagerows()) + 2 >= units.count();
}

bool LayoutEngine::atlimit(Row row)
{
    return nearend(row) && !(row < toplimit());
}

qint64 LayoutEngine::maximum()
{
    if (!lowestknown && !nearend(toprow)) {
        const qint64 rows = units.count() + std::llround(extrarows * double(buffer->size()));
        return std::max<qint64>(rows - pagerows(), scrolled + 1);
    }
    const Row limit = toplimit();
    const qint64 estimated = std::max<qint64>(estimate(limit), limit == firstrow() ? 0 : 1);
    return std::max(estimated, toprow == limit ? scrolled : scrolled + 1);
}

void LayoutEngine::settop(Row row)
{
    toprow = atlimit(row) ? toplimit() : row;
    toprow.textline = std::clamp(toprow.textline, 0, std::max(0, layout(toprow.unit).layout.lineCount() - 1));
}

// After the top moved by moved rows: the value follows row for row, but the first row is always 0
// and the last top always the maximum, and a top between them never shows as either.
void LayoutEngine::placevalue(qint64 moved)
{
    if (toprow == firstrow()) {
        scrolled = 0;
        return;
    }
    scrolled = std::max<qint64>(1, scrolled + moved);
    if (atlimit(toprow))
        scrolled = std::max(scrolled, estimate(toprow));
}

void LayoutEngine::scrollrows(qint64 rows)
{
    Row row = toprow;
    qint64 moved = 0;
    for (; rows > 0 && !atlimit(row) && nextrow(row); --rows)
        ++moved;
    for (; rows < 0 && previousrow(row); ++rows)
        --moved;
    settop(row);
    placevalue(moved);
}

void LayoutEngine::scrollto(qint64 target)
{
    target = std::clamp<qint64>(target, 0, maximum());
    if (target == 0) {
        settop(firstrow());
        placevalue(0);
        return;
    }
    // The last unit whose estimated first row is at or before the value.
    qsizetype low = 0;
    qsizetype high = units.count() - 1;
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (estimate(units.unit(middle)) <= target)
            low = middle;
        else
            high = middle - 1;
    }
    const Unit unit = units.unit(low);
    const qint64 inside = std::min<qint64>(target - estimate(unit), layout(unit).layout.lineCount() - 1);
    settop({unit, int(std::max<qint64>(inside, 0))});
    scrolled = target;
    if (atlimit(toprow))
        scrolled = maximum();
    placevalue(0);
}

// How many rows down from reaches to, if no more than limit; -1 otherwise.
qint64 LayoutEngine::rowsbetween(Row from, Row to, qint64 limit)
{
    qint64 count = 0;
    for (; from < to && count <= limit; ++count) {
        if (!nextrow(from))
            return -1;
    }
    return from == to ? count : -1;
}

void LayoutEngine::ensurevisible(qsizetype offset)
{
    const Row row = rowat(offset);
    const qint64 near = qint64(countedscreens) * pagerows();
    Row target = toprow;
    if (row < toprow) {
        target = row;
    } else {
        // The top that would put the row at the bottom: if the top is at or below it, the row shows.
        Row bottom = row;
        qreal used = line(row).height();
        for (Row earlier = row; previousrow(earlier) && toprow < bottom;) {
            used += line(earlier).height();
            if (used > viewheight)
                break;
            bottom = earlier;
        }
        if (toprow < bottom)
            target = bottom;
    }
    if (target == toprow)
        return;
    const qint64 down = rowsbetween(toprow, target, near);
    const qint64 up = down < 0 ? rowsbetween(target, toprow, near) : -1;
    settop(target);
    if (down >= 0 || up >= 0) {
        placevalue(down >= 0 ? down : -up);
        return;
    }
    scrolled = std::max<qint64>(1, estimate(toprow));
    placevalue(0);
}

qreal LayoutEngine::ytop(Row row)
{
    qreal y = -line(toprow).y();
    for (qsizetype number = units.number(toprow.unit); number < units.count() && y < viewheight; ++number) {
        const Unit unit = units.unit(number);
        const Layout &piece = layout(unit);
        if (unit == row.unit)
            return y + piece.layout.lineAt(row.textline).y();
        y += piece.height;
    }
    return viewheight;
}

QRectF LayoutEngine::caretrect(qsizetype offset)
{
    const Row row = rowat(offset);
    if (row < toprow)
        return {};
    const qreal y = ytop(row);
    if (y >= viewheight)
        return {};
    const Layout &piece = layout(row.unit);
    const QTextLine shown = piece.layout.lineAt(row.textline);
    return QRectF(shown.cursorToX(piece.index(offset)), y, 1, shown.height());
}

qsizetype LayoutEngine::offsetat(QPointF point)
{
    qreal y = 0;
    for (Row at = toprow;;) {
        const Layout &piece = layout(at.unit);
        const QTextLine shown = piece.layout.lineAt(at.textline);
        Row next = at;
        const bool more = nextrow(next);
        if (point.y() < y + shown.height() || !more)
            return piece.offset(cursorat(piece.layout, shown, point.x()));
        y += shown.height();
        at = next;
    }
}
