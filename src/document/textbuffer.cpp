// The text buffer: chunks of UTF-8 bytes, each around its own gap with its own line starts and
// UTF-16 count, and the index of what comes before each chunk.
#include "document/textbuffer.h"
#include "document/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// Progress hears of the indexing every this many bytes.
constexpr qsizetype progressevery = 8 * 1024 * 1024;
// A first guess of the lines of a chunk: a line of typical prose or code.
constexpr qsizetype typicalline = 40;

TextBuffer::Shape &currentshape()
{
    static TextBuffer::Shape shape;
    return shape;
}

// The sum of weight over the bytes, where no byte weighs more than most: blocks of up to 240
// bytes, a multiple of 16, keep each block's sum in a byte, which lets the compiler add 16 bytes
// per instruction.
template<int most, typename Weight>
qsizetype summed(QByteArrayView bytes, Weight weight)
{
    constexpr qsizetype blocksize = 255 / most / 16 * 16;
    const char *data = bytes.data();
    qsizetype sum = 0;
    qsizetype i = 0;
    for (; i + blocksize <= bytes.size(); i += blocksize) {
        std::uint8_t block = 0;
        for (qsizetype j = 0; j < blocksize; ++j)
            block = std::uint8_t(block + weight(data[i + j]));
        sum += block;
    }
    for (; i < bytes.size(); ++i)
        sum += weight(data[i]);
    return sum;
}

// UTF-16 units of whole characters: every byte but a continuation byte starts a character, and one
// that starts four bytes needs a surrogate pair.
qsizetype utf16units(QByteArrayView bytes)
{
    return summed<2>(bytes,
                     [](char byte) { return int(static_cast<signed char>(byte) > -65) + int(uchar(byte) >= 0xF0); });
}

qsizetype linebreaks(QByteArrayView bytes)
{
    return summed<1>(bytes, [](char byte) { return int(byte == '\n'); });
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

// Calls found with the offset of each LF in bytes, in order; false as soon as found is.
template<typename Found>
bool eachbreak(QByteArrayView bytes, Found found)
{
    const char *data = bytes.data();
    for (qsizetype offset = 0; offset < bytes.size(); ++offset) {
        const void *lf = std::memchr(data + offset, '\n', size_t(bytes.size() - offset));
        if (!lf)
            break;
        offset = static_cast<const char *>(lf) - data;
        if (!found(offset))
            return false;
    }
    return true;
}

}  // namespace

// A small gap buffer: [0, gap) at the start of its memory, [gap, length) at the end, the gap
// between. Its memory is a block of the pool's (owned), a slice of the block a text was read into,
// or none while it is the only chunk and empty.
struct TextBuffer::Chunk
{
    char *data = nullptr;
    qsizetype capacity = 0;
    qsizetype gap = 0;
    qsizetype length = 0;
    bool owned = false;
    // The offset just past each LF, from the chunk's start, as 32-bit numbers.
    ByteBlock startblock;
    qsizetype breaks = 0;
    qsizetype units = 0;
    Totals before;

    std::uint32_t *starts() { return reinterpret_cast<std::uint32_t *>(startblock.data()); }
    const std::uint32_t *starts() const { return reinterpret_cast<const std::uint32_t *>(startblock.data()); }
    qsizetype gapsize() const { return capacity - length; }
    char byte(qsizetype offset) const { return data[offset < gap ? offset : offset + gapsize()]; }
    Totals after() const { return {before.size + length, before.lines + breaks, before.units + units}; }

    std::array<QByteArrayView, 2> pieces(qsizetype from, qsizetype to) const
    {
        if (to <= gap)
            return {QByteArrayView(data + from, to - from), QByteArrayView()};
        if (from >= gap)
            return {QByteArrayView(data + from + gapsize(), to - from), QByteArrayView()};
        return {QByteArrayView(data + from, gap - from), QByteArrayView(data + capacity - (length - gap), to - gap)};
    }

    qsizetype unitsin(qsizetype from, qsizetype to) const
    {
        const auto [first, second] = pieces(from, to);
        return utf16units(first) + utf16units(second);
    }

    void movegap(qsizetype offset)
    {
        if (offset < gap)
            std::memmove(data + offset + gapsize(), data + offset, size_t(gap - offset));
        else if (offset > gap)
            std::memmove(data + gap, data + gap + gapsize(), size_t(offset - gap));
        gap = offset;
    }

    // Room for more line starts, so that the next replace() cannot fail.
    bool makeroom(qsizetype more)
    {
        const qsizetype needed = (breaks + more) * qsizetype(sizeof(std::uint32_t));
        return needed <= startblock.capacity()
            || startblock.reserve(std::max(needed, startblock.capacity() + startblock.capacity() / 2));
    }

    // The line starts and units of the bytes it holds, in one pass for the lines and one for the
    // units; false when there is no memory for them.
    bool buildindex()
    {
        const auto [first, second] = pieces(0, length);
        breaks = 0;
        startblock = ByteBlock::allocate(length / typicalline * qsizetype(sizeof(std::uint32_t)));
        const auto add = [this](qsizetype offset) {
            if (!makeroom(1))
                return false;
            starts()[breaks++] = std::uint32_t(offset + 1);
            return true;
        };
        if (startblock.isnull() || !eachbreak(first, add)
            || !eachbreak(second, [this, &add](qsizetype offset) { return add(gap + offset); }))
            return false;
        units = utf16units(first) + utf16units(second);
        return true;
    }

    // Replaces [from, to) by utf8, which fits in the block and holds no more LFs than makeroom()
    // made room for.
    void replace(qsizetype from, qsizetype to, QByteArrayView utf8)
    {
        units += utf16units(utf8) - unitsin(from, to);
        replacestarts(from, to, utf8);
        // Removing widens the gap from whichever side it is on, so that backspace moves nothing.
        if (gap >= to) {
            movegap(to);
            gap = from;
        } else {
            movegap(from);
        }
        length -= to - from;
        if (!utf8.isEmpty())
            std::memcpy(data + gap, utf8.data(), size_t(utf8.size()));
        gap += utf8.size();
        length += utf8.size();
    }

    void replacestarts(qsizetype from, qsizetype to, QByteArrayView utf8)
    {
        std::uint32_t *start = starts();
        const qsizetype first = std::upper_bound(start, start + breaks, std::uint32_t(from)) - start;
        const qsizetype last = std::upper_bound(start + first, start + breaks, std::uint32_t(to)) - start;
        const qsizetype added = linebreaks(utf8);
        if (added != last - first)
            std::memmove(start + first + added, start + last, size_t(breaks - last) * sizeof(std::uint32_t));
        breaks += added - (last - first);
        // Modulo 2^32, so that a shorter text needs no sign.
        const auto delta = std::uint32_t(utf8.size() - (to - from));
        for (qsizetype later = first + added; later < breaks; ++later)
            start[later] += delta;
        qsizetype next = first;
        eachbreak(utf8, [&](qsizetype offset) {
            start[next++] = std::uint32_t(from + offset + 1);
            return true;
        });
    }
};

void TextBuffer::setshape(Shape shape)
{
    currentshape() = shape;
}

TextBuffer::Shape TextBuffer::shape()
{
    return currentshape();
}

TextBuffer::TextBuffer()
    : chunking(currentshape())
    , pool(maxchunk())
    , chunks(1)
{}

TextBuffer::TextBuffer(QByteArrayView utf8)
    : TextBuffer()
{
    if (utf8.isEmpty())
        return;
    std::optional<std::vector<Chunk>> filled = made({utf8});
    if (!filled)
        throw std::bad_alloc();
    chunks = std::move(*filled);
    sum(0);
}

std::optional<TextBuffer> TextBuffer::adopt(ByteBlock block, qsizetype size, Progress &progress)
{
    TextBuffer buffer;
    if (size == 0)
        return buffer;
    // Slices of one chunk size each, the last one taking the rest (up to twice that), so that each
    // slice in a block of huge pages is whole huge pages, given back whole when it moves out.
    const qsizetype chunk = buffer.chunking.chunk;
    const qsizetype count = std::max<qsizetype>(size / chunk, 1);
    try {
        buffer.chunks.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    for (qsizetype k = 0; k < count; ++k) {
        Chunk &slice = buffer.chunks[size_t(k)];
        slice.data = block.data() + k * chunk;
        slice.length = k + 1 < count ? chunk : size - k * chunk;
        slice.gap = slice.length;
        slice.capacity = k + 1 < count ? chunk : std::min(block.capacity() - k * chunk, buffer.maxchunk());
    }
    buffer.adopted = std::move(block);
    buffer.slices = count;
    if (!buffer.buildindex(progress))
        return std::nullopt;
    return buffer;
}

TextBuffer::TextBuffer(TextBuffer &&other) noexcept
    : TextBuffer()
{
    swap(other);
}

TextBuffer &TextBuffer::operator=(TextBuffer &&other) noexcept
{
    TextBuffer gone(std::move(other));
    swap(gone);
    return *this;
}

TextBuffer::~TextBuffer() = default;

void TextBuffer::swap(TextBuffer &other) noexcept
{
    std::swap(chunking, other.chunking);
    std::swap(pool, other.pool);
    std::swap(adopted, other.adopted);
    std::swap(slices, other.slices);
    std::swap(chunks, other.chunks);
    std::swap(recent, other.recent);
    std::swap(copied, other.copied);
    std::swap(mergeowed, other.mergeowed);
}

// Lines and UTF-16 counts of each chunk while it is in the cache.
bool TextBuffer::buildindex(Progress &progress)
{
    qsizetype total = 0;
    for (const Chunk &chunk : chunks)
        total += chunk.length;
    qsizetype done = 0;
    qsizetype told = 0;
    for (Chunk &chunk : chunks) {
        if (!chunk.buildindex())
            return false;
        done += chunk.length;
        if (done - told >= progressevery || done == total) {
            told = done;
            if (!progress.advance(Progress::indexing, done, total))
                return false;
        }
    }
    sum(0);
    return true;
}

qsizetype TextBuffer::chunkcount() const
{
    return qsizetype(chunks.size());
}

void TextBuffer::sum(size_t from)
{
    for (size_t i = from; i < chunks.size(); ++i)
        chunks[i].before = i == 0 ? Totals() : chunks[i - 1].after();
}

qsizetype TextBuffer::size() const
{
    return chunks.back().after().size;
}

qsizetype TextBuffer::linecount() const
{
    return chunks.back().after().lines + 1;
}

qsizetype TextBuffer::utf16size() const
{
    return chunks.back().after().units;
}

// The chunk that holds says holds: the one last found or the next, else the one search finds.
template<typename Holds, typename Search>
size_t TextBuffer::found(Holds holds, Search search) const
{
    if (recent < chunks.size() && holds(chunks[recent]))
        return recent;
    if (recent + 1 < chunks.size() && holds(chunks[recent + 1]))
        return ++recent;
    return recent = search();
}

size_t TextBuffer::chunkat(qsizetype offset) const
{
    const auto holds = [this, offset](const Chunk &chunk) {
        return chunk.before.size <= offset && (offset < chunk.after().size || &chunk == &chunks.back());
    };
    return found(holds, [this, offset] {
        const auto after = std::partition_point(chunks.begin(), chunks.end(),
                                                [offset](const Chunk &chunk) { return chunk.before.size <= offset; });
        return size_t(after - chunks.begin()) - 1;
    });
}

// The chunk that holds the line break that ends line - 1.
size_t TextBuffer::chunkwithbreak(qsizetype line) const
{
    const auto holds = [line](const Chunk &chunk) { return chunk.before.lines < line && line <= chunk.after().lines; };
    return found(holds, [this, line] {
        const auto after = std::partition_point(chunks.begin(), chunks.end(),
                                                [line](const Chunk &chunk) { return chunk.before.lines < line; });
        return size_t(after - chunks.begin()) - 1;
    });
}

// The first chunk that may hold the character where unit falls.
size_t TextBuffer::chunkwithunit(qsizetype unit) const
{
    const auto holds = [unit](const Chunk &chunk) { return chunk.before.units <= unit && unit < chunk.after().units; };
    return found(holds, [this, unit] {
        const auto after = std::partition_point(chunks.begin(), chunks.end(),
                                                [unit](const Chunk &chunk) { return chunk.before.units <= unit; });
        return size_t(after - chunks.begin()) - 1;
    });
}

TextBuffer::Reach TextBuffer::reach(qsizetype from, qsizetype to) const
{
    const size_t first = chunkat(from);
    size_t end = first;
    while (to > chunks[end].after().size)
        ++end;
    return {first, from - chunks[first].before.size, end, to - chunks[end].before.size};
}

// Calls each with the runs of [from, to) in order.
template<typename Each>
void TextBuffer::eachpiece(qsizetype from, qsizetype to, Each each) const
{
    for (size_t i = chunkat(from); from < to; ++i) {
        const Chunk &chunk = chunks[i];
        const qsizetype end = std::min(to, chunk.after().size);
        for (QByteArrayView piece : chunk.pieces(from - chunk.before.size, end - chunk.before.size)) {
            if (!piece.isEmpty())
                each(piece);
        }
        from = end;
    }
}

qsizetype TextBuffer::linestart(qsizetype line) const
{
    if (line == 0)
        return 0;
    const Chunk &chunk = chunks[chunkwithbreak(line)];
    return chunk.before.size + chunk.starts()[line - chunk.before.lines - 1];
}

qsizetype TextBuffer::lineend(qsizetype line) const
{
    return line + 1 < linecount() ? linestart(line + 1) - 1 : size();
}

qsizetype TextBuffer::lineat(qsizetype offset) const
{
    const Chunk &chunk = chunks[chunkat(offset)];
    const std::uint32_t *start = chunk.starts();
    const auto inside = std::uint32_t(offset - chunk.before.size);
    return chunk.before.lines + (std::upper_bound(start, start + chunk.breaks, inside) - start);
}

std::vector<qsizetype> TextBuffer::linesover(qsizetype longest, qsizetype first, qsizetype last) const
{
    std::vector<qsizetype> over;
    if (first >= last)
        return over;
    const qsizetype lines = linecount();
    qsizetype start = linestart(first);
    size_t chunk = first + 1 < lines ? chunkwithbreak(first + 1) : chunks.size();
    qsizetype next = chunk < chunks.size() ? first - chunks[chunk].before.lines : 0;
    for (qsizetype line = first; line < last; ++line) {
        // The last line has no break: it may be one byte longer before it counts.
        qsizetype end = size() + 1;
        if (line + 1 < lines) {
            for (; next >= chunks[chunk].breaks; next = 0)
                ++chunk;
            end = chunks[chunk].before.size + chunks[chunk].starts()[next++];
        }
        if (end - start > longest)
            over.push_back(line);
        start = end;
    }
    return over;
}

char TextBuffer::at(qsizetype offset) const
{
    const Chunk &chunk = chunks[chunkat(offset)];
    return chunk.byte(offset - chunk.before.size);
}

qsizetype TextBuffer::characterstart(qsizetype offset) const
{
    const qsizetype length = size();
    offset = std::clamp<qsizetype>(offset, 0, length);
    while (offset > 0 && offset < length && iscontinuation(at(offset)))
        --offset;
    return offset;
}

qsizetype TextBuffer::characterend(qsizetype offset) const
{
    const qsizetype length = size();
    offset = std::clamp<qsizetype>(offset, 0, length);
    while (offset < length && iscontinuation(at(offset)))
        ++offset;
    return offset;
}

QByteArray TextBuffer::utf8(qsizetype from, qsizetype to) const
{
    QByteArray copy;
    copy.reserve(to - from);
    eachpiece(from, to, [&copy](QByteArrayView piece) { copy.append(piece); });
    return copy;
}

QByteArrayView TextBuffer::contiguous(qsizetype from, qsizetype to)
{
    if (from == to)
        return {};
    Chunk &chunk = chunks[chunkat(from)];
    const qsizetype head = from - chunk.before.size;
    const qsizetype tail = to - chunk.before.size;
    if (tail <= chunk.length) {
        // The gap goes to whichever end of the range is nearer: the smaller move.
        if (head < chunk.gap && chunk.gap < tail)
            chunk.movegap(chunk.gap - head <= tail - chunk.gap ? head : tail);
        return chunk.pieces(head, tail)[0];
    }
    const char *start = nullptr;
    const char *end = nullptr;
    bool adjacent = true;
    eachpiece(from, to, [&](QByteArrayView piece) {
        adjacent = adjacent && (!start || piece.data() == end);
        start = start ? start : piece.data();
        end = piece.data() + piece.size();
    });
    if (adjacent)
        return QByteArrayView(start, to - from);
    copied = utf8(from, to);
    return copied;
}

std::vector<QByteArrayView> TextBuffer::spans() const
{
    std::vector<QByteArrayView> runs;
    runs.reserve(chunks.size());
    eachpiece(0, size(), [&runs](QByteArrayView piece) { runs.push_back(piece); });
    return runs;
}

bool TextBuffer::insert(qsizetype offset, QByteArrayView utf8)
{
    return replace(offset, offset, utf8);
}

bool TextBuffer::remove(qsizetype from, qsizetype to)
{
    return replace(from, to, QByteArrayView());
}

bool TextBuffer::holds(const char *bytes) const
{
    return adopted.contains(bytes) || pool.holds(bytes);
}

// An edit that fits where it is moves bytes inside the chunks at its ends and drops those between;
// one that does not is made into new chunks.
bool TextBuffer::replace(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    // Text taken from this buffer would move under the edit: it is copied first.
    if (!utf8.isEmpty() && holds(utf8.data()))
        return replace(from, to, QByteArray(utf8.data(), utf8.size()));
    if (size() - (to - from) + utf8.size() > maxsize)
        return false;
    const Reach where = reach(from, to);
    Chunk &first = chunks[where.first];
    Chunk &end = chunks[where.last];
    const qsizetype breaks = linebreaks(utf8);
    if (where.first == where.last) {
        if (first.length - (where.tail - where.head) + utf8.size() > first.capacity)
            return rebuild(where, utf8);
        if (!first.makeroom(breaks))
            return false;
        first.replace(where.head, where.tail, utf8);
    } else if (where.head + utf8.size() <= first.capacity) {
        if (!first.makeroom(breaks))
            return false;
        end.replace(0, where.tail, {});
        first.replace(where.head, first.length, utf8);
        drop(where.first + 1, where.last);
    } else if (utf8.size() + end.length - where.tail <= end.capacity) {
        if (!end.makeroom(breaks))
            return false;
        first.replace(where.head, first.length, {});
        end.replace(0, where.tail, utf8);
        drop(where.first + 1, where.last);
    } else {
        return rebuild(where, utf8);
    }
    tidy(where.first, std::min(where.first + 1, chunks.size() - 1));
    return true;
}

// New chunks in blocks of the pool holding the parts one after the other, of about one chunk size
// each, or one chunk when they fit in one with its gap to spare; none when memory cannot be had.
std::optional<std::vector<TextBuffer::Chunk>> TextBuffer::made(std::initializer_list<QByteArrayView> parts)
{
    qsizetype total = 0;
    for (QByteArrayView part : parts)
        total += part.size();
    const qsizetype count = total <= maxchunk() - chunking.gap ? 1 : (total + chunking.chunk - 1) / chunking.chunk;
    std::vector<Chunk> filled;
    try {
        filled.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        return std::nullopt;
    }
    if (!pool.reserve(count))
        return std::nullopt;
    auto part = parts.begin();
    qsizetype taken = 0;  // of *part
    for (qsizetype k = 0; k < count; ++k) {
        Chunk &chunk = filled[size_t(k)];
        chunk.data = pool.take();
        chunk.capacity = maxchunk();
        chunk.owned = true;
        const qsizetype length = total / count + (k < total % count ? 1 : 0);
        while (chunk.length < length) {
            const qsizetype step = std::min(length - chunk.length, part->size() - taken);
            if (step > 0)
                std::memcpy(chunk.data + chunk.length, part->data() + taken, size_t(step));
            chunk.length += step;
            taken += step;
            if (taken == part->size()) {
                ++part;
                taken = 0;
            }
        }
        chunk.gap = chunk.length;
        if (!chunk.buildindex()) {
            giveback(filled);
            return std::nullopt;
        }
    }
    return filled;
}

// The chunks where reach lies replaced by new ones with their bytes before and after it around utf8.
bool TextBuffer::rebuild(Reach where, QByteArrayView utf8)
{
    const Chunk &first = chunks[where.first];
    const Chunk &end = chunks[where.last];
    const auto [head, headrest] = first.pieces(0, where.head);
    const auto [tail, tailrest] = end.pieces(where.tail, end.length);
    std::optional<std::vector<Chunk>> filled = made({head, headrest, utf8, tail, tailrest});
    if (!filled)
        return false;
    try {
        chunks.reserve(chunks.size() + filled->size());
    } catch (const std::bad_alloc &) {
        giveback(*filled);
        return false;
    }
    drop(where.first, where.last + 1);
    const auto at = chunks.begin() + qsizetype(where.first);
    chunks.insert(at, std::make_move_iterator(filled->begin()), std::make_move_iterator(filled->end()));
    tidy(where.first, where.first + filled->size() - 1);
    return true;
}

// The blocks of chunks that were made and are not kept, back to the pool.
void TextBuffer::giveback(std::vector<Chunk> &unkept)
{
    for (Chunk &chunk : unkept) {
        if (chunk.data)
            pool.give(chunk.data);
    }
}

void TextBuffer::release(Chunk &chunk)
{
    if (chunk.owned) {
        pool.give(chunk.data);
    } else if (chunk.data) {
        adopted.discard(chunk.data - adopted.data(), chunk.capacity);
        if (--slices == 0)
            adopted = ByteBlock();
    }
    chunk.data = nullptr;
    chunk.owned = false;
    chunk.capacity = chunk.gap = 0;
    chunk.startblock = ByteBlock();
}

void TextBuffer::drop(size_t first, size_t last)
{
    for (size_t i = first; i < last; ++i)
        release(chunks[i]);
    chunks.erase(chunks.begin() + qsizetype(first), chunks.begin() + qsizetype(last));
    recent = 0;
}

// After an edit of chunks [first, last]: empty ones go (an empty text keeps one, without memory),
// small ones merge with their neighbours, and the index is summed again from there.
void TextBuffer::tidy(size_t first, size_t last)
{
    for (size_t i = last + 1; i-- > first;) {
        if (chunks[i].length == 0 && chunks.size() > 1)
            drop(i, i + 1);
    }
    if (chunks.size() == 1 && chunks[0].length == 0)
        release(chunks[0]);
    const size_t from = first > 0 ? first - 1 : 0;
    for (size_t i = from; i + 1 < chunks.size() && i <= last + 1;) {
        if (!merge(i))
            ++i;
    }
    sum(from);
}

bool TextBuffer::mergeable(size_t left) const
{
    const Chunk &one = chunks[left];
    const Chunk &other = chunks[left + 1];
    return std::min(one.length, other.length) < chunking.chunk / 2
        && one.length + other.length <= maxchunk() - chunking.gap;
}

// Merges chunks left and left + 1 when one of them is small and both fit in one: into the one whose
// block has room, else into a new block; true when they were merged.
bool TextBuffer::merge(size_t left)
{
    if (!mergeable(left))
        return false;
    Chunk &one = chunks[left];
    Chunk &other = chunks[left + 1];
    const qsizetype length = one.length + other.length;
    const auto [first, second] = one.pieces(0, one.length);
    const auto [third, fourth] = other.pieces(0, other.length);
    if (one.capacity >= length && one.makeroom(other.breaks)) {
        one.replace(one.length, one.length, third);
        one.replace(one.length, one.length, fourth);
        drop(left + 1, left + 2);
        return true;
    }
    if (other.capacity >= length && other.makeroom(one.breaks)) {
        other.replace(0, 0, second);
        other.replace(0, 0, first);
        drop(left, left + 1);
        return true;
    }
    std::optional<std::vector<Chunk>> filled = made({first, second, third, fourth});
    if (!filled) {
        mergeowed = true;
        return false;
    }
    release(one);
    one = std::move(filled->front());
    drop(left + 1, left + 2);
    return true;
}

// A text of one chunk needs a block at most once in a while (for a split): it keeps no pool, and
// gives back the memory of one it had while it was larger.
bool TextBuffer::prepare()
{
    if (size() <= chunking.chunk) {
        pool.cool();
        return false;
    }
    return pool.prepare();
}

bool TextBuffer::prepared() const
{
    return size() <= chunking.chunk ? !pool.warm() : pool.full();
}

qsizetype TextBuffer::toutf16(qsizetype offset) const
{
    const Chunk &chunk = chunks[chunkat(offset)];
    const qsizetype inside = offset - chunk.before.size;
    // Counted from the nearer end of the chunk.
    if (inside <= chunk.length / 2)
        return chunk.before.units + chunk.unitsin(0, inside);
    return chunk.after().units - chunk.unitsin(inside, chunk.length);
}

qsizetype TextBuffer::fromutf16(qsizetype unit) const
{
    for (size_t i = chunkwithunit(unit); i < chunks.size(); ++i) {
        const Chunk &chunk = chunks[i];
        qsizetype left = unit - chunk.before.units;
        qsizetype byte = chunk.before.size;
        for (QByteArrayView piece : chunk.pieces(0, chunk.length)) {
            const auto [found, rest] = findunit(piece, left);
            if (found >= 0)
                return byte + found;
            byte += piece.size();
            left = rest;
        }
    }
    return size();
}

QString TextBuffer::consistent() const
{
    const auto broken
        = [](const char *what, size_t chunk) { return u"chunk %1: %2"_s.arg(chunk).arg(QLatin1StringView(what)); };
    for (size_t i = 0; i < chunks.size(); ++i) {
        const Chunk &chunk = chunks[i];
        const Totals before = i == 0 ? Totals{} : chunks[i - 1].after();
        if (chunk.before.size != before.size || chunk.before.lines != before.lines
            || chunk.before.units != before.units)
            return broken("the index is not the sum of the chunks before", i);
        if (chunk.length == 0 && chunks.size() > 1)
            return broken("empty beside others", i);
        if (chunk.length > maxchunk() || chunk.length > chunk.capacity || chunk.gap > chunk.length)
            return broken("longer than a chunk may be", i);
        if (i + 1 < chunks.size() && mergeable(i) && !mergeowed)
            return broken("small beside a neighbour it fits with", i);
        if (chunk.units != chunk.unitsin(0, chunk.length))
            return broken("its units are not those of its bytes", i);
        qsizetype next = 0;
        for (qsizetype offset = 0; offset < chunk.length; ++offset) {
            if (chunk.byte(offset) == '\n'
                && (next >= chunk.breaks || chunk.starts()[next++] != std::uint32_t(offset + 1)))
                return broken("its line starts are not those of its breaks", i);
        }
        if (next != chunk.breaks)
            return broken("it has more line starts than breaks", i);
    }
    return {};
}
