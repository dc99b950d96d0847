// Scroll units: lines, and the pieces of very long lines.
#include "view/scrollunits.h"

#include "document/textbuffer.h"
#include "document/textdocument.h"
#include "document/utf8.h"

#include <QChar>

#include <algorithm>
#include <cstring>

namespace {

// A cut falls after a space or tab near its nominal place, so that words stay whole; where there is
// none, at a character boundary.
constexpr qsizetype wordreach = 1024;
// Bytes read at a time while looking for a line's first strong character, and how far into a line
// it is looked for: a line with none in its first MiB (a file of NUL bytes) reads left to right.
constexpr qsizetype scanblock = 64 * 1024;
constexpr qsizetype strongreach = 1024 * 1024;

qsizetype boundary(const TextBuffer &text, qsizetype nominal, qsizetype floor)
{
    for (qsizetype at = nominal; at > std::max(floor, nominal - wordreach); --at) {
        const char byte = text.at(at - 1);
        if (byte == ' ' || byte == '\t')
            return at;
    }
    return text.characterstart(nominal);
}

// Characters that a run of lays out into rows of one length: C0 controls but tab and DEL (shown as
// their pictures), ASCII's visible characters, CJK ideographs and Hangul syllables.
bool evenrows(char32_t code)
{
    return (code < 0x20 && code != u'\t' && code != u'\n') || (code >= 0x21 && code <= 0x7F)
        || (code >= 0x3400 && code <= 0x9FFF) || (code >= 0xAC00 && code <= 0xD7A3);
}

bool runat(const TextBuffer &text, qsizetype at, qsizetype to)
{
    return to - at >= ScrollUnits::runsize && ScrollUnits::runof(text, at, at + ScrollUnits::runsize).has_value();
}

// Where a piece that starts at at ends: near its size past its start, or where a run begins
// within it (found to within a run's piece), which is laid out in pieces of its own.
qsizetype pieceend(const TextBuffer &text, qsizetype at, qsizetype to)
{
    if (runat(text, at, to))
        return text.characterstart(at + ScrollUnits::runsize);
    for (qsizetype inside = at + ScrollUnits::runsize; inside + ScrollUnits::runsize <= at + ScrollUnits::segmentsize;
         inside += ScrollUnits::runsize) {
        if (runat(text, inside, to))
            return text.characterstart(inside);
    }
    return boundary(text, at + ScrollUnits::segmentsize, at + ScrollUnits::segmentsize / 2);
}

// The cuts after from for the text [from, to) of a line; the last piece takes up to half a piece
// more rather than leave a sliver.
void cutspan(const TextBuffer &text, qsizetype from, qsizetype to, std::vector<qsizetype> &cuts)
{
    for (qsizetype at = from;;) {
        const qsizetype size = runat(text, at, to) ? ScrollUnits::runsize : ScrollUnits::segmentsize;
        if (to - at <= size + size / 2)
            return;
        at = pieceend(text, at, to);
        cuts.push_back(at);
    }
}

// The first character of [from, to) with a strong direction, and whether it reads right to left.
std::pair<qsizetype, bool> firststrong(const TextBuffer &text, qsizetype from, qsizetype to)
{
    for (qsizetype at = from; at < to;) {
        const qsizetype end = std::min(to, at + scanblock) < to ? text.characterstart(at + scanblock) : to;
        const QByteArray bytes = text.utf8(at, std::max(end, at + 1));
        for (qsizetype index = 0; index < bytes.size();) {
            const char byte = bytes[index];
            if (quint8(byte) < 0x80) {
                if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z'))
                    return {at + index, false};
                ++index;
                continue;
            }
            const int length = std::min<int>(sequencelength(byte), int(bytes.size() - index));
            const QChar::Direction direction = QChar::direction(decodeutf8(bytes.constData() + index, length));
            if (direction == QChar::DirL || direction == QChar::DirR || direction == QChar::DirAL)
                return {at + index, direction != QChar::DirL};
            index += length;
        }
        at += bytes.size();
    }
    return {-1, false};
}

}  // namespace

std::optional<char32_t> ScrollUnits::runof(const TextBuffer &text, qsizetype from, qsizetype to)
{
    if (to <= from)
        return std::nullopt;
    const int length = sequencelength(text.at(from));
    if (to - from > length && text.at(from + length) != text.at(from))
        return std::nullopt;
    const QByteArray bytes = text.utf8(from, to);
    if (bytes.size() % length != 0 || iscontinuation(bytes[0]))
        return std::nullopt;
    const char32_t code = decodeutf8(bytes.constData(), length);
    if (!evenrows(code)
        || std::memcmp(bytes.constData() + length, bytes.constData(), std::size_t(bytes.size() - length)) != 0)
        return std::nullopt;
    return code;
}

const ScrollUnits::LongLine *ScrollUnits::find(qsizetype line) const
{
    const auto at = std::lower_bound(longlines.begin(), longlines.end(), line,
                                     [](const LongLine &longline, qsizetype wanted) { return longline.line < wanted; });
    return at != longlines.end() && at->line == line ? &*at : nullptr;
}

qsizetype ScrollUnits::segments(qsizetype line) const
{
    const LongLine *longline = find(line);
    return longline ? qsizetype(longline->cuts.size()) + 1 : 1;
}

std::pair<qsizetype, qsizetype> ScrollUnits::range(const TextBuffer &text, Unit unit) const
{
    const qsizetype start = text.linestart(unit.line);
    const LongLine *longline = find(unit.line);
    if (!longline)
        return {start, text.lineend(unit.line)};
    const std::vector<qsizetype> &cuts = longline->cuts;
    const std::size_t segment = std::size_t(unit.segment);
    const qsizetype from = segment == 0 ? start : start + cuts[segment - 1];
    const qsizetype to = segment < cuts.size() ? start + cuts[segment] : text.lineend(unit.line);
    return {from, to};
}

ScrollUnits::Unit ScrollUnits::unitat(const TextBuffer &text, qsizetype offset) const
{
    const qsizetype line = text.lineat(offset);
    const LongLine *longline = find(line);
    if (!longline)
        return {line, 0};
    const qsizetype inside = offset - text.linestart(line);
    return {line, std::upper_bound(longline->cuts.begin(), longline->cuts.end(), inside) - longline->cuts.begin()};
}

bool ScrollUnits::righttoleft(qsizetype line) const
{
    const LongLine *longline = find(line);
    return longline && longline->righttoleft;
}

void ScrollUnits::findlonglines(const TextBuffer &text, qsizetype from, qsizetype to, std::vector<LongLine> &into) const
{
    for (const qsizetype line : text.linesover(runsize + runsize / 2 + 1, from, to)) {
        const qsizetype start = text.linestart(line);
        const qsizetype end = text.lineend(line);
        std::vector<qsizetype> cuts;
        cutspan(text, start, end, cuts);
        if (cuts.empty())
            continue;
        for (qsizetype &cut : cuts)
            cut -= start;
        const auto [strong, righttoleft] = firststrong(text, start, std::min(end, start + strongreach));
        into.push_back({line, end - start, std::move(cuts), strong < 0 ? -1 : strong - start, righttoleft, 0});
    }
}

void ScrollUnits::sum()
{
    qsizetype before = 0;
    for (LongLine &longline : longlines) {
        longline.before = before;
        before += qsizetype(longline.cuts.size());
    }
}

void ScrollUnits::rebuild(const TextBuffer &text)
{
    lines = text.linecount();
    longlines.clear();
    findlonglines(text, 0, lines, longlines);
    sum();
}

void ScrollUnits::update(const TextBuffer &text, const TextChange &change)
{
    const qsizetype firstline = change.firstline;
    const qsizetype oldlast = firstline + change.removedlines;
    const qsizetype newlast = firstline + change.addedlines;
    const qsizetype delta = change.inserted - change.removed;
    const qsizetype removedend = change.from + change.removed;
    const qsizetype insertedend = change.from + change.inserted;
    const auto byline = [](const LongLine &longline, qsizetype line) { return longline.line < line; };
    const auto first = std::lower_bound(longlines.begin(), longlines.end(), firstline, byline);
    const auto after = std::lower_bound(first, longlines.end(), oldlast + 1, byline);

    // The cuts outside the edit, where they are now; and what is known of the first strong character.
    std::vector<qsizetype> kept;
    qsizetype strongbefore = -1;  // before the edit, where it stays
    bool strongrighttoleft = false;
    bool known = false;  // the first line was long, so what it had before the edit is known
    bool nonebeforeedit = false;  // the old line has no strong character up to the edit's end
    qsizetype strongafter = -1;
    for (auto longline = first; longline != after; ++longline) {
        const qsizetype start = longline->line == firstline ? text.linestart(firstline)
                                                            : text.lineend(newlast) - delta - longline->length;
        for (const qsizetype cut : longline->cuts) {
            if (start + cut < change.from)
                kept.push_back(start + cut);
            else if (start + cut >= removedend)
                kept.push_back(start + cut + delta);
        }
        if (longline->line == firstline) {
            const qsizetype strong = longline->strong < 0 ? -1 : start + longline->strong;
            known = true;
            strongrighttoleft = longline->righttoleft;
            if (strong >= 0 && strong < change.from)
                strongbefore = strong;
            nonebeforeedit = firstline == oldlast && (strong < 0 || strong >= removedend);
            strongafter = strong < 0 ? -1 : strong + delta;
        }
    }

    std::vector<LongLine> changed;
    for (qsizetype line = firstline; line <= newlast; ++line) {
        const qsizetype start = text.linestart(line);
        const qsizetype end = text.lineend(line);
        std::vector<qsizetype> bounds{start};
        for (const qsizetype cut : kept) {
            if (cut > start && cut < end)
                bounds.push_back(cut);
        }
        bounds.push_back(end);
        // The piece that holds the edit is cut again, with the next one if it shrank to a sliver.
        constexpr qsizetype sliver = runsize / 4;
        std::size_t low = 0;
        while (low + 2 < bounds.size() && bounds[low + 1] <= change.from)
            ++low;
        std::size_t high = low + 1;
        while (high + 1 < bounds.size() && bounds[high] < insertedend)
            ++high;
        if (high + 1 < bounds.size() && bounds[high] - bounds[low] < sliver)
            ++high;
        std::vector<qsizetype> cuts(bounds.begin() + 1, bounds.begin() + std::ptrdiff_t(low) + 1);
        cutspan(text, bounds[low], bounds[high], cuts);
        cuts.insert(cuts.end(), bounds.begin() + std::ptrdiff_t(high), bounds.end() - 1);
        if (cuts.empty())
            continue;
        for (qsizetype &cut : cuts)
            cut -= start;
        std::pair<qsizetype, bool> strong{strongbefore, strongrighttoleft};
        if (line != firstline || strongbefore < 0) {
            const bool shortcut = line == firstline && firstline == newlast && nonebeforeedit;
            const qsizetype scanned = shortcut ? insertedend : end;
            strong = firststrong(text, line == firstline && known ? std::max(start, change.from) : start,
                                 std::min(scanned, start + strongreach));
            if (shortcut && strong.first < 0)
                strong = {strongafter, strongrighttoleft};
            if (strong.first >= start + strongreach)
                strong = {-1, false};
        }
        changed.push_back(
            {line, end - start, std::move(cuts), strong.first < 0 ? -1 : strong.first - start, strong.second, 0});
    }
    for (auto moved = after; moved != longlines.end(); ++moved)
        moved->line += change.addedlines - change.removedlines;
    const auto at = longlines.erase(first, after);
    longlines.insert(at, std::make_move_iterator(changed.begin()), std::make_move_iterator(changed.end()));
    lines = text.linecount();
    sum();
}

qsizetype ScrollUnits::number(Unit unit) const
{
    const auto byline = [](const LongLine &longline, qsizetype line) { return longline.line < line; };
    const auto at = std::lower_bound(longlines.begin(), longlines.end(), unit.line, byline);
    if (at == longlines.end())
        return unit.line + extra() + unit.segment;
    return unit.line + at->before + unit.segment;
}

ScrollUnits::Unit ScrollUnits::unit(qsizetype number) const
{
    // The last long line whose first unit is at or before number.
    const auto after
        = std::upper_bound(longlines.begin(), longlines.end(), number,
                           [](qsizetype n, const LongLine &longline) { return n < longline.line + longline.before; });
    if (after == longlines.begin())
        return {number, 0};
    const LongLine &longline = *std::prev(after);
    const qsizetype first = longline.line + longline.before;
    if (number <= first + qsizetype(longline.cuts.size()))
        return {longline.line, number - first};
    return {number - longline.before - qsizetype(longline.cuts.size()), 0};
}

ScrollUnits::Unit ScrollUnits::last() const
{
    const qsizetype line = lines - 1;
    return {line, segments(line) - 1};
}
