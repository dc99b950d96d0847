// The text buffer: UTF-8 bytes around one gap, their line starts and their UTF-16 checkpoints.
#include "textbuffer.h"
#include "utf8.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace {

// Checkpoints are this far apart, so that no offset is more than one scan of this length (about
// 5 µs of counting) away from a known UTF-16 count; stretches twice as long are split.
constexpr qsizetype spacing = 64 * 1024;
constexpr qsizetype splitlimit = 2 * spacing;
// Spare room made when the text grows: enough that typing rarely grows it, small against the text.
constexpr qsizetype mingap = 64 * 1024;
constexpr qsizetype maxgap = 4 * 1024 * 1024;
// Progress hears of the indexing every this many checkpoints (8 MiB).
constexpr size_t progressevery = 128;
// A first guess of the line count of a text read from a file: a line of typical prose or code.
constexpr qsizetype typicalline = 40;

// UTF-16 units of whole characters: every byte but a continuation byte starts a character, and one
// that starts four bytes needs a surrogate pair. Blocks of 112 bytes keep each block's sum in a byte
// (at most 224), which lets the compiler count 16 bytes per instruction.
qsizetype utf16units(QByteArrayView bytes)
{
    const auto unitsof = [](char byte) { return int(static_cast<signed char>(byte) > -65) + int(uchar(byte) >= 0xF0); };
    constexpr qsizetype blocksize = 112;
    const char *data = bytes.data();
    qsizetype units = 0;
    qsizetype i = 0;
    for (; i + blocksize <= bytes.size(); i += blocksize) {
        std::uint8_t sum = 0;
        for (qsizetype j = 0; j < blocksize; ++j)
            sum = std::uint8_t(sum + unitsof(data[i + j]));
        units += sum;
    }
    for (; i < bytes.size(); ++i)
        units += unitsof(data[i]);
    return units;
}

// Where a run of unit units from the start of bytes ends, or -1 with the units left over when bytes
// is too short; a unit inside a surrogate pair ends at the pair's start.
std::pair<qsizetype, qsizetype> findunit(QByteArrayView bytes, qsizetype unit)
{
    constexpr qsizetype blocksize = 256;
    qsizetype i = 0;
    while (i + blocksize <= bytes.size()) {
        const qsizetype block = utf16units(bytes.sliced(i, blocksize));
        if (block > unit)
            break;
        unit -= block;
        i += blocksize;
    }
    for (; i < bytes.size(); ++i) {
        if (iscontinuation(bytes[i]))
            continue;
        if (unit == 0)
            return {i, 0};
        unit -= uchar(bytes[i]) >= 0xF0 ? 2 : 1;
        if (unit < 0)
            return {i, 0};
    }
    return {-1, unit};
}

}  // namespace

TextBuffer::TextBuffer() = default;

TextBuffer::TextBuffer(QByteArrayView utf8)
    : block(ByteBlock::allocate(utf8.size() + std::clamp(utf8.size() / 100, mingap, maxgap)))
    , length(utf8.size())
{
    if (block.isnull())
        throw std::bad_alloc();
    if (length)
        std::memcpy(block.data(), utf8.data(), size_t(length));
    gapstart = length;
    if (!index())
        throw std::bad_alloc();
}

TextBuffer::TextBuffer(ByteBlock adopted, qsizetype size)
    : block(std::move(adopted))
    , gapstart(size)
    , length(size)
{
}

std::optional<TextBuffer> TextBuffer::adopt(ByteBlock block, qsizetype size, Progress &progress)
{
    TextBuffer buffer(std::move(block), size);
    if (!buffer.index(progress))
        return std::nullopt;
    return buffer;
}

TextBuffer::TextBuffer(TextBuffer &&other) noexcept
    : block(std::move(other.block))
    , gapstart(std::exchange(other.gapstart, 0))
    , length(std::exchange(other.length, 0))
    , lines(std::move(other.lines))
    , checkpoints(std::exchange(other.checkpoints, {}))
    , unitcount(std::exchange(other.unitcount, 0))
{
}

TextBuffer &TextBuffer::operator=(TextBuffer &&other) noexcept
{
    TextBuffer gone(std::move(*this));
    block = std::move(other.block);
    gapstart = std::exchange(other.gapstart, 0);
    length = std::exchange(other.length, 0);
    lines = std::move(other.lines);
    checkpoints = std::exchange(other.checkpoints, {});
    unitcount = std::exchange(other.unitcount, 0);
    return *this;
}

// Lines and UTF-16 counts in one pass of 64 KiB pieces, each counted while it is still in the cache;
// false when the memory for them cannot be had, or when progress says to stop.
bool TextBuffer::index(Progress &progress)
{
    if (!lines.makeroom(length / typicalline))
        return false;
    // Room for every checkpoint the pass adds, so that it cannot run out of memory half way.
    try {
        checkpoints.reserve(size_t(length / spacing));
    } catch (const std::bad_alloc &) {
        return false;
    }
    const char *data = block.data();
    for (qsizetype start = 0; start < length;) {
        qsizetype end = std::min(start + spacing, length);
        while (end < length && iscontinuation(data[end]))
            ++end;
        const QByteArrayView piece(data + start, end - start);
        if (!lines.insert(lines.count() - 1, piece, start))
            return false;
        if (start > 0)
            checkpoints.push_back({start, unitcount});
        unitcount += utf16units(piece);
        start = end;
        if (checkpoints.size() % progressevery == 0 && !progress.advance(Progress::indexing, start, length))
            return false;
    }
    return true;
}

qsizetype TextBuffer::size() const
{
    return length;
}

qsizetype TextBuffer::linecount() const
{
    return lines.count();
}

qsizetype TextBuffer::linestart(qsizetype line) const
{
    return lines.at(line);
}

qsizetype TextBuffer::lineend(qsizetype line) const
{
    return line + 1 < lines.count() ? lines.at(line + 1) - 1 : length;
}

std::vector<qsizetype> TextBuffer::linesover(qsizetype longest, qsizetype first, qsizetype last) const
{
    // The last line has no break: it may be one byte longer before it counts.
    return lines.longer(first, last, longest, length + 1);
}

qsizetype TextBuffer::lineat(qsizetype offset) const
{
    return lines.lineof(offset);
}

char TextBuffer::at(qsizetype offset) const
{
    return block.data()[offset < gapstart ? offset : offset + gapsize()];
}

qsizetype TextBuffer::characterstart(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, length);
    while (offset > 0 && offset < length && iscontinuation(at(offset)))
        --offset;
    return offset;
}

qsizetype TextBuffer::characterend(qsizetype offset) const
{
    offset = std::clamp<qsizetype>(offset, 0, length);
    while (offset < length && iscontinuation(at(offset)))
        ++offset;
    return offset;
}

std::array<QByteArrayView, 2> TextBuffer::pieces(qsizetype from, qsizetype to) const
{
    const char *data = block.data();
    const qsizetype gap = gapsize();
    if (to <= gapstart)
        return {QByteArrayView(data + from, to - from), QByteArrayView()};
    if (from >= gapstart)
        return {QByteArrayView(data + from + gap, to - from), QByteArrayView()};
    return {QByteArrayView(data + from, gapstart - from), QByteArrayView(data + gapstart + gap, to - gapstart)};
}

QByteArray TextBuffer::bytes(qsizetype from, qsizetype to) const
{
    QByteArray copy;
    copy.reserve(to - from);
    for (QByteArrayView piece : pieces(from, to))
        copy.append(piece);
    return copy;
}

QByteArrayView TextBuffer::contiguous(qsizetype from, qsizetype to)
{
    // The gap goes to whichever end of the range is nearer: the smaller move.
    if (from < gapstart && gapstart < to)
        movegap(gapstart - from <= to - gapstart ? from : to);
    return pieces(from, to)[0];
}

std::array<QByteArrayView, 2> TextBuffer::spans() const
{
    const char *data = block.data();
    return {QByteArrayView(data, gapstart), QByteArrayView(data + gapstart + gapsize(), length - gapstart)};
}

bool TextBuffer::insert(qsizetype offset, QByteArrayView utf8)
{
    return replace(offset, offset, utf8);
}

bool TextBuffer::remove(qsizetype from, qsizetype to)
{
    return replace(from, to, QByteArrayView());
}

bool TextBuffer::replace(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    // Text taken from this buffer would move with the gap: it is copied first.
    const char *data = block.data();
    if (!utf8.isEmpty() && std::less_equal<>()(data, utf8.data()) && std::less<>()(utf8.data(), data + block.capacity()))
        return replace(from, to, QByteArray(utf8.data(), utf8.size()));

    const qsizetype removed = to - from;
    if (length - removed + utf8.size() > maxsize)
        return false;
    const qsizetype breaks = std::count(utf8.begin(), utf8.end(), '\n');
    if (!makeroom(utf8.size() - removed) || !lines.makeroom(breaks))
        return false;
    // A short removal is counted directly; a long one through the checkpoints, to scan less.
    const qsizetype removedunits = removed <= spacing ? units(from, to) : toutf16(to) - toutf16(from);
    const qsizetype unitdelta = utf16units(utf8) - removedunits;
    replacelines(from, to, utf8);
    replacebytes(from, to, utf8);
    shiftcheckpoints(from, to, utf8.size(), unitdelta);
    unitcount += unitdelta;
    if (removed > utf8.size())
        release();
    return true;
}

bool TextBuffer::approach(qsizetype offset, qsizetype budget)
{
    offset = characterstart(offset);
    if (gapstart != offset) {
        const qsizetype step = std::max<qsizetype>(budget, 4);
        movegap(characterstart(gapstart > offset ? std::max(offset, gapstart - step) : std::min(offset, gapstart + step)));
        return false;
    }
    return lines.approach(lines.lineof(offset), std::max<qsizetype>(budget / qsizetype(sizeof(std::uint32_t)), 1));
}

// After a large removal, the memory it freed goes back to the system: deleting all of a large file
// leaves an editor the size of an idle one.
void TextBuffer::release()
{
    const qsizetype spare = std::clamp(length / 100, mingap, maxgap);
    if (gapsize() > 4 * maxgap && gapsize() > length) {
        movegap(length);
        block.shrink(length + spare);
    }
    lines.release();
}

bool TextBuffer::makeroom(qsizetype more)
{
    if (more <= gapsize())
        return true;
    const qsizetype oldcapacity = block.capacity();
    const qsizetype spare = std::clamp(length / 100, mingap, maxgap);
    if (!block.reserve(length + more + spare))
        return false;
    const qsizetype after = length - gapstart;
    if (after > 0)
        std::memmove(block.data() + block.capacity() - after, block.data() + oldcapacity - after, size_t(after));
    return true;
}

void TextBuffer::movegap(qsizetype offset)
{
    char *data = block.data();
    const qsizetype gap = gapsize();
    if (offset < gapstart)
        std::memmove(data + offset + gap, data + offset, size_t(gapstart - offset));
    else if (offset > gapstart)
        std::memmove(data + gapstart, data + gapstart + gap, size_t(offset - gapstart));
    gapstart = offset;
}

void TextBuffer::replacelines(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    const qsizetype line = lines.lineof(from);
    lines.remove(line + 1, lines.lineof(to) + 1);
    lines.shift(line, utf8.size() - (to - from));
    lines.insert(line, utf8, from);
}

void TextBuffer::replacebytes(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    // Removing widens the gap from whichever side it is on, so that backspace moves nothing.
    if (gapstart >= to) {
        movegap(to);
        gapstart = from;
    } else {
        movegap(from);
    }
    length -= to - from;
    if (!utf8.isEmpty())
        std::memcpy(block.data() + gapstart, utf8.data(), size_t(utf8.size()));
    gapstart += utf8.size();
    length += utf8.size();
}

// Checkpoints inside the replaced bytes go; later ones move with the text after them.
void TextBuffer::shiftcheckpoints(qsizetype from, qsizetype to, qsizetype inserted, qsizetype unitdelta)
{
    const auto after = [this](qsizetype byte) {
        return std::upper_bound(checkpoints.begin(), checkpoints.end(), byte,
                                [](qsizetype value, const Checkpoint &checkpoint) { return value < checkpoint.byte; });
    };
    const auto first = checkpoints.erase(after(from), after(to));
    const qsizetype bytedelta = inserted - (to - from);
    for (auto checkpoint = first; checkpoint != checkpoints.end(); ++checkpoint) {
        checkpoint->byte += bytedelta;
        checkpoint->unit += unitdelta;
    }
}

qsizetype TextBuffer::units(qsizetype from, qsizetype to) const
{
    qsizetype count = 0;
    for (QByteArrayView piece : pieces(from, to))
        count += utf16units(piece);
    return count;
}

// The next character boundary at least one spacing on, with its count.
TextBuffer::Checkpoint TextBuffer::advance(Checkpoint from) const
{
    const qsizetype end = characterend(std::min(from.byte + spacing, length));
    return {end, from.unit + units(from.byte, end)};
}

// The last checkpoint at or before value (a byte or a unit, as key says), splitting the stretch
// that holds it on the way while that stretch is long, so that later queries there scan little.
TextBuffer::Checkpoint TextBuffer::scanstart(qsizetype Checkpoint::*key, qsizetype value) const
{
    auto next = std::upper_bound(checkpoints.begin(), checkpoints.end(), value,
                                 [key](qsizetype wanted, const Checkpoint &checkpoint) { return wanted < checkpoint.*key; });
    Checkpoint start = next == checkpoints.begin() ? Checkpoint{0, 0} : *std::prev(next);
    const qsizetype end = next == checkpoints.end() ? length : next->byte;
    while (end - start.byte > splitlimit) {
        const Checkpoint further = advance(start);
        if (further.*key > value)
            break;
        next = std::next(checkpoints.insert(next, further));
        start = further;
    }
    return start;
}

qsizetype TextBuffer::utf16size() const
{
    return unitcount;
}

qsizetype TextBuffer::toutf16(qsizetype offset) const
{
    const Checkpoint start = scanstart(&Checkpoint::byte, offset);
    return start.unit + units(start.byte, offset);
}

qsizetype TextBuffer::fromutf16(qsizetype unit) const
{
    const Checkpoint start = scanstart(&Checkpoint::unit, unit);
    qsizetype byte = start.byte;
    qsizetype left = unit - start.unit;
    for (QByteArrayView piece : pieces(start.byte, length)) {
        const auto [found, rest] = findunit(piece, left);
        if (found >= 0)
            return byte + found;
        byte += piece.size();
        left = rest;
    }
    return length;
}
