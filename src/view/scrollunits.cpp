// Scroll units: lines, and segments of very long lines.
#include "scrollunits.h"

#include "textbuffer.h"

#include <algorithm>

namespace {

// A segment ends at a space or tab near its nominal end, so that words stay whole; where there is
// none, at a character boundary. Either way the boundary depends only on nearby bytes.
constexpr qsizetype wordreach = 1024;

qsizetype boundary(const TextBuffer &text, qsizetype linestart, qsizetype segment)
{
    const qsizetype nominal = linestart + segment * ScrollUnits::segmentsize;
    for (qsizetype at = nominal; at > nominal - wordreach; --at) {
        const char byte = text.at(at - 1);
        if (byte == ' ' || byte == '\t')
            return at;
    }
    return text.characterstart(nominal);
}

}  // namespace

qsizetype ScrollUnits::segments(const TextBuffer &text, qsizetype line)
{
    const qsizetype length = text.lineend(line) - text.linestart(line);
    return std::max<qsizetype>(1, (length + segmentsize - 1) / segmentsize);
}

std::pair<qsizetype, qsizetype> ScrollUnits::range(const TextBuffer &text, Unit unit)
{
    const qsizetype start = text.linestart(unit.line);
    const qsizetype count = segments(text, unit.line);
    const qsizetype from = unit.segment == 0 ? start : boundary(text, start, unit.segment);
    const qsizetype to = unit.segment + 1 >= count ? text.lineend(unit.line) : boundary(text, start, unit.segment + 1);
    return {from, to};
}

ScrollUnits::Unit ScrollUnits::unitat(const TextBuffer &text, qsizetype offset)
{
    const qsizetype line = text.lineat(offset);
    const qsizetype start = text.linestart(line);
    const qsizetype count = segments(text, line);
    qsizetype segment = std::min((offset - start) / segmentsize, count - 1);
    // Boundaries lie at or before their nominal place, so the offset is in this segment or the next.
    if (segment + 1 < count && offset >= boundary(text, start, segment + 1))
        ++segment;
    else if (segment > 0 && offset < boundary(text, start, segment))
        --segment;
    return {line, segment};
}

void ScrollUnits::add(const TextBuffer &text, qsizetype from, qsizetype to, std::vector<LongLine> &into) const
{
    // Length with the line break: a line of segmentsize bytes and its LF is still one segment.
    for (const qsizetype line : text.linesover(segmentsize + 1, from, to))
        into.push_back({line, segments(text, line) - 1, 0});
}

void ScrollUnits::sum()
{
    qsizetype before = 0;
    for (LongLine &longline : longlines) {
        longline.before = before;
        before += longline.extra;
    }
}

void ScrollUnits::rebuild(const TextBuffer &text)
{
    lines = text.linecount();
    longlines.clear();
    add(text, 0, lines, longlines);
    sum();
}

void ScrollUnits::update(const TextBuffer &text, qsizetype firstline, qsizetype removed, qsizetype added)
{
    const auto byline = [](const LongLine &longline, qsizetype line) { return longline.line < line; };
    const auto first = std::lower_bound(longlines.begin(), longlines.end(), firstline, byline);
    const auto after = std::lower_bound(first, longlines.end(), firstline + removed + 1, byline);
    std::vector<LongLine> changed;
    add(text, firstline, firstline + added + 1, changed);
    for (auto moved = after; moved != longlines.end(); ++moved)
        moved->line += added - removed;
    const auto at = longlines.erase(first, after);
    longlines.insert(at, changed.begin(), changed.end());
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
    const auto after = std::upper_bound(longlines.begin(), longlines.end(), number,
                                        [](qsizetype n, const LongLine &longline) { return n < longline.line + longline.before; });
    if (after == longlines.begin())
        return {number, 0};
    const LongLine &longline = *std::prev(after);
    const qsizetype first = longline.line + longline.before;
    if (number <= first + longline.extra)
        return {longline.line, number - first};
    return {number - longline.before - longline.extra, 0};
}

ScrollUnits::Unit ScrollUnits::last(const TextBuffer &text) const
{
    const qsizetype line = lines - 1;
    return {line, segments(text, line) - 1};
}
