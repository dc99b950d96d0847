// Line starts of a text in a gap vector of 32-bit offsets with a lazily paid step.
#include "linestarts.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Each slot holds a start modulo this.
constexpr qsizetype wrapsize = qsizetype(1) << 32;

}

LineStarts::LineStarts(LineStarts &&other) noexcept
    : block(std::move(other.block))
    , stored(std::exchange(other.stored, 0))
    , gapat(std::exchange(other.gapat, 0))
    , stepline(std::exchange(other.stepline, 0))
    , step(std::exchange(other.step, 0))
    , wraps(std::exchange(other.wraps, {}))
{
}

LineStarts &LineStarts::operator=(LineStarts &&other) noexcept
{
    LineStarts gone(std::move(*this));
    block = std::move(other.block);
    stored = std::exchange(other.stored, 0);
    gapat = std::exchange(other.gapat, 0);
    stepline = std::exchange(other.stepline, 0);
    step = std::exchange(other.step, 0);
    wraps = std::exchange(other.wraps, {});
    return *this;
}

std::uint32_t &LineStarts::slot(qsizetype line)
{
    const qsizetype index = line - 1;
    return raw()[index < gapat ? index : index + gaplength()];
}

std::uint32_t LineStarts::slot(qsizetype line) const
{
    const qsizetype index = line - 1;
    return raw()[index < gapat ? index : index + gaplength()];
}

qsizetype LineStarts::high(qsizetype line) const
{
    return std::upper_bound(wraps.begin(), wraps.end(), line) - wraps.begin();
}

qsizetype LineStarts::at(qsizetype line) const
{
    if (line == 0)
        return 0;
    const std::uint32_t low = slot(line) + (line > stepline ? step : 0u);
    return high(line) * wrapsize + low;
}

std::vector<qsizetype> LineStarts::longer(qsizetype first, qsizetype last, qsizetype length, qsizetype end) const
{
    std::vector<qsizetype> found;
    qsizetype start = at(first);
    // The high part of the starts, kept as the pass goes rather than looked up for each line.
    auto wrap = std::upper_bound(wraps.begin(), wraps.end(), first);
    qsizetype high = (wrap - wraps.begin()) * wrapsize;
    for (qsizetype line = first; line < last; ++line) {
        qsizetype next = end;
        if (line + 1 < count()) {
            for (; wrap != wraps.end() && *wrap <= line + 1; ++wrap)
                high += wrapsize;
            next = high + std::uint32_t(slot(line + 1) + (line + 1 > stepline ? step : 0u));
        }
        if (next - start > length)
            found.push_back(line);
        start = next;
    }
    return found;
}

qsizetype LineStarts::lineof(qsizetype offset) const
{
    qsizetype low = 0;
    qsizetype high = stored;
    while (low < high) {
        const qsizetype middle = low + (high - low + 1) / 2;
        if (at(middle) <= offset)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

bool LineStarts::makeroom(qsizetype lines)
{
    if (lines <= gaplength())
        return true;
    // Growth by half keeps the 32-bit slots near 4 bytes a line, and remapping makes it cheap.
    const qsizetype wanted = stored + lines + std::max<qsizetype>(stored / 2, 1024);
    const qsizetype oldcapacity = capacity();
    if (!block.reserve(wanted * qsizetype(sizeof(std::uint32_t))))
        return false;
    const qsizetype after = stored - gapat;
    if (after > 0)
        std::memmove(raw() + capacity() - after, raw() + oldcapacity - after, size_t(after) * sizeof(std::uint32_t));
    return true;
}

void LineStarts::movegap(qsizetype index)
{
    std::uint32_t *values = raw();
    const qsizetype gap = gaplength();
    if (index < gapat)
        std::memmove(values + index + gap, values + index, size_t(gapat - index) * sizeof(std::uint32_t));
    else if (index > gapat)
        std::memmove(values + gapat, values + gapat + gap, size_t(index - gapat) * sizeof(std::uint32_t));
    gapat = index;
}

bool LineStarts::insert(qsizetype line, QByteArrayView text, qsizetype offset)
{
    if (text.isEmpty())
        return true;
    movegap(line);
    // The new lines come right after line: they owe the step exactly when line does not.
    const bool owing = line >= stepline;
    const std::uint32_t owed = owing ? step : 0u;
    const char *begin = text.data();
    const char *end = begin + text.size();
    const qsizetype before = stored;
    for (const char *p = begin; (p = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)))); ++p) {
        if (gaplength() == 0 && !makeroom(1)) {
            wrapinserted(line, text.first(p - begin), offset, stored - before);
            return false;
        }
        raw()[gapat] = std::uint32_t(offset + (p - begin) + 1) - owed;
        ++gapat;
        ++stored;
        if (!owing)
            ++stepline;
    }
    wrapinserted(line, text, offset, stored - before);
    return true;
}

// The added lines come after line and start after each LF of text, which lies at offset: where one
// of them is the first to pass a multiple of 4 GiB, it takes that place from a later line.
void LineStarts::wrapinserted(qsizetype line, QByteArrayView text, qsizetype offset, qsizetype added)
{
    if (added == 0)
        return;
    for (qsizetype &wrap : wraps) {
        if (wrap > line)
            wrap += added;
    }
    for (size_t k = 0;; ++k) {
        const qsizetype boundary = qsizetype(k + 1) * wrapsize;
        if (boundary > offset + text.size())
            return;
        if (k < wraps.size() && wraps[k] <= line)
            continue;
        const qsizetype from = std::max<qsizetype>(boundary - offset - 1, 0);
        const qsizetype found = text.sliced(from).indexOf('\n');
        if (found < 0)
            return;
        const qsizetype first = line + 1 + text.first(from + found).count('\n');
        if (k < wraps.size())
            wraps[k] = first;
        else
            wraps.push_back(first);
    }
}

void LineStarts::remove(qsizetype first, qsizetype last)
{
    const qsizetype removed = last - first;
    if (removed == 0)
        return;
    if (gapat >= last - 1) {
        movegap(last - 1);
        gapat -= removed;
    } else {
        movegap(first - 1);
    }
    stored -= removed;
    // The line after the removed ones starts later than any of them did.
    for (qsizetype &wrap : wraps) {
        if (wrap >= last)
            wrap -= removed;
        else if (wrap >= first)
            wrap = first;
    }
    while (!wraps.empty() && wraps.back() > stored)
        wraps.pop_back();
    if (stepline >= last)
        stepline -= removed;
    else if (stepline >= first)
        stepline = first - 1;
}

void LineStarts::release()
{
    const qsizetype spare = std::max<qsizetype>(stored / 8, 16 * 1024);
    if (gaplength() <= 4 * spare)
        return;
    movegap(stored);
    block.shrink((stored + spare) * qsizetype(sizeof(std::uint32_t)));
}

void LineStarts::addstep(qsizetype first, qsizetype last, std::uint32_t amount)
{
    std::uint32_t *values = raw();
    const qsizetype gap = gaplength();
    const qsizetype begin = first - 1;
    const qsizetype end = last - 1;
    const qsizetype split = std::clamp(gapat, begin, end);
    for (qsizetype i = begin; i < split; ++i)
        values[i] += amount;
    for (qsizetype i = split + gap; i < end + gap; ++i)
        values[i] += amount;
}

void LineStarts::applystep(qsizetype upto)
{
    if (step != 0)
        addstep(stepline + 1, upto + 1, step);
    stepline = upto;
    if (stepline == stored)
        step = 0;
}

void LineStarts::backstep(qsizetype to)
{
    addstep(to + 1, stepline + 1, 0u - step);
    stepline = to;
}

// Done before the step changes: the search reads today's starts of the lines that move.
void LineStarts::wrapshifted(qsizetype line, qsizetype delta)
{
    if (line >= stored)
        return;
    const qsizetype last = at(stored) + delta;
    std::vector<qsizetype> moved;
    for (size_t k = 0;; ++k) {
        const qsizetype boundary = qsizetype(k + 1) * wrapsize;
        if (boundary > last)
            break;
        if (k < wraps.size() && wraps[k] <= line) {
            moved.push_back(wraps[k]);
            continue;
        }
        qsizetype low = line + 1;
        qsizetype top = stored;
        while (low < top) {
            const qsizetype middle = low + (top - low) / 2;
            if (at(middle) + delta >= boundary)
                top = middle;
            else
                low = middle + 1;
        }
        moved.push_back(low);
    }
    wraps = std::move(moved);
}

void LineStarts::shift(qsizetype line, qsizetype delta)
{
    if (delta == 0)
        return;
    wrapshifted(line, delta);
    if (step == 0) {
        stepline = line;
    } else if (line >= stepline) {
        applystep(line);
    } else if (stepline - line <= stored / 10) {
        backstep(line);   // near: taking the step back off a few lines is cheaper than a flush
    } else {
        applystep(stored);
        stepline = line;
    }
    step += std::uint32_t(delta);
}

bool LineStarts::approach(qsizetype line, qsizetype budget)
{
    // An edit of line removes and inserts the slots right after it.
    if (gapat != line) {
        movegap(gapat > line ? std::max(line, gapat - budget) : std::min(line, gapat + budget));
        return false;
    }
    if (step == 0)
        return true;
    // shift() pays the step up to the edited line, or everywhere when the line lies far before it.
    if (stepline < line) {
        applystep(std::min(line, stepline + budget));
        return false;
    }
    if (stepline - line > stored / 10) {
        applystep(std::min(stored, stepline + budget));
        return false;
    }
    return true;
}
