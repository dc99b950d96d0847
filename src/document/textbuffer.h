// The text of a document as UTF-8 bytes in chunks, with the line starts and the mapping between
// byte offsets and UTF-16 offsets that the view and screen readers need.
// Qt Core and the standard library only: no widgets, no files, no encodings other than UTF-8.
//
// The buffer holds valid UTF-8 with LF as its only line break (whoever fills it turns CR LF and
// lone CR into LF first). Offsets are byte offsets from the start of the text; every offset that is
// passed in must lie on a character boundary. Line n runs from linestart(n) to lineend(n), the
// offset of its LF or size() for the last line, so a text of k LFs has k + 1 lines.
//
// Why chunks: one gap buffer moves every byte between the last edit and the next, which at
// gigabytes is a frozen window. Here the text is a row of chunks of about two megabytes, each a
// small gap buffer of its own with the starts of its lines (32-bit offsets from the chunk's start)
// and its count of UTF-16 units; a flat index holds what comes before each chunk (bytes, lines,
// units), found by binary search, with the last chunk found kept so that loops over at() stay
// cheap. An edit moves bytes inside one chunk, or the few its range spans, and sums the index
// again from there: about a thousandth of a second at any size.
//
// Invariants (consistent() checks them all):
// - there is always a chunk; a chunk is empty only when it is the only one;
// - no chunk holds more than two chunk sizes; two neighbours, one of them holding less than half
//   a chunk size, that fit in one block with its gap to spare have been merged, unless the memory
//   for merging them could not be had;
// - a chunk's line starts are the offsets just past each of its LFs, in order; its units are
//   those of its bytes (a character cut by a chunk's end counts where its first byte is);
// - each chunk's entry in the index is the sum of the chunks before it.
//
// A text read from a file is adopted with no copy: its chunks start as slices of the block it was
// read into, and a slice gets a block of its own when an edit first makes it grow, its pages in
// the read block going back to the system. New blocks come from a pool that idle time fills
// (prepare()).
#pragma once

#include "document/blockpool.h"
#include "document/byteblock.h"
#include "document/progress.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

class TextBuffer
{
public:
    // What a document holds is bounded by memory, which is checked before a file is read; this
    // bound (1 TiB) only keeps every offset and count far from overflowing.
    static constexpr qsizetype maxsize = qsizetype(1) << 40;

    // How the text is cut: chunks are made of about chunk bytes and split past twice that, and a
    // chunk made by a merge or a copy keeps at least gap bytes free in its block of twice chunk
    // bytes. Buffers take the shape set when they are made; tests set a tiny one, so that every
    // case at a chunk's end comes up in a few hundred bytes.
    struct Shape
    {
        qsizetype chunk = 2 * 1024 * 1024;
        qsizetype gap = 64 * 1024;
    };
    static void setshape(Shape shape);
    static Shape shape();

    TextBuffer();
    // Throws std::bad_alloc when the memory cannot be had.
    explicit TextBuffer(QByteArrayView utf8);
    // Takes over a block whose first size bytes are the text (as read from a file): no copy, the
    // chunks are slices of it. Empty when there is no memory for the line starts, or when
    // progress, told how far the indexing has come, says to stop; the block is then freed.
    static std::optional<TextBuffer> adopt(ByteBlock block, qsizetype size, Progress &progress = Progress::none());

    TextBuffer(TextBuffer &&) noexcept;
    TextBuffer &operator=(TextBuffer &&) noexcept;
    ~TextBuffer();

    qsizetype size() const;
    bool isempty() const { return size() == 0; }
    qsizetype linecount() const;
    qsizetype linestart(qsizetype line) const;
    qsizetype lineend(qsizetype line) const;
    qsizetype lineat(qsizetype offset) const;  // the line that holds offset; size() is in the last line
    // The lines of [first, last) longer than longest bytes, line break included, in order.
    std::vector<qsizetype> linesover(qsizetype longest, qsizetype first, qsizetype last) const;

    char at(qsizetype offset) const;
    // The character boundary at or before offset, and at or after it.
    qsizetype characterstart(qsizetype offset) const;
    qsizetype characterend(qsizetype offset) const;
    QByteArray utf8(qsizetype from, qsizetype to) const;  // a copy of [from, to)
    QByteArray utf8() const { return utf8(0, size()); }
    // [from, to) as one contiguous view: in its chunk, with the gap moved out of the way, or where
    // the chunks it spans lie one after the other in memory (as just read), or else a copy. The
    // view stays valid until the next edit or the next call of contiguous().
    QByteArrayView contiguous(qsizetype from, qsizetype to);
    // The whole text as the runs of its chunks (two where a chunk's gap lies inside it, none for an
    // empty text), in order, for saving without a copy.
    std::vector<QByteArrayView> spans() const;

    // Each returns false, changing nothing, when the memory cannot be had or the text would grow
    // past maxsize.
    bool insert(qsizetype offset, QByteArrayView utf8);
    bool remove(qsizetype from, qsizetype to);
    bool replace(qsizetype from, qsizetype to, QByteArrayView utf8);

    // Gets memory ready for the edits to come, a slice of a few milliseconds at a time, in idle
    // time; true while more is left to do. The text does not change.
    bool prepare();
    // Whether prepare() has nothing left to do.
    bool prepared() const;

    // UTF-16 offsets as QString counts them: a character above U+FFFF is two units, an LF one.
    qsizetype utf16size() const;
    qsizetype toutf16(qsizetype offset) const;
    qsizetype fromutf16(qsizetype unit) const;  // a unit inside a surrogate pair gives the pair's start

    // The first invariant (see above) that does not hold, or an empty string.
    QString consistent() const;
    qsizetype chunkcount() const;

private:
    struct Chunk;
    struct Totals
    {
        qsizetype size = 0;  // bytes
        qsizetype lines = 0;  // line breaks
        qsizetype units = 0;  // UTF-16 units
    };
    // An edit's range where it meets the chunks: chunk first holds from at offset head, chunk last
    // holds to at offset tail.
    struct Reach
    {
        size_t first;
        qsizetype head;
        size_t last;
        qsizetype tail;
    };

    void swap(TextBuffer &other) noexcept;
    qsizetype maxchunk() const { return 2 * chunking.chunk; }
    size_t chunkat(qsizetype offset) const;
    size_t chunkwithbreak(qsizetype line) const;
    size_t chunkwithunit(qsizetype unit) const;
    template<typename Holds, typename Search>
    size_t found(Holds holds, Search search) const;
    Reach reach(qsizetype from, qsizetype to) const;
    template<typename Each>
    void eachpiece(qsizetype from, qsizetype to, Each each) const;
    bool holds(const char *bytes) const;
    bool buildindex(Progress &progress);
    std::optional<std::vector<Chunk>> made(std::initializer_list<QByteArrayView> parts);
    bool rebuild(Reach where, QByteArrayView utf8);
    void drop(size_t first, size_t last);
    void giveback(std::vector<Chunk> &unkept);
    void release(Chunk &chunk);
    void tidy(size_t first, size_t last);
    bool merge(size_t left);
    bool mergeable(size_t left) const;
    void sum(size_t from);

    Shape chunking;
    BlockPool pool;
    // The block a text was read into, while any chunk is still a slice of it.
    ByteBlock adopted;
    qsizetype slices = 0;
    std::vector<Chunk> chunks;
    // The chunk last found, where the next search looks first.
    mutable size_t recent = 0;
    QByteArray copied;  // what contiguous() returned when it had to copy
    bool mergeowed = false;
};
