// The text of a document as UTF-8 bytes in a gap buffer, with an index of line starts and the
// mapping between byte offsets and UTF-16 offsets that the view and screen readers need.
// Qt Core and the standard library only: no widgets, no files, no encodings other than UTF-8.
//
// The buffer holds valid UTF-8 with LF as its only line break (whoever fills it turns CR LF and
// lone CR into LF first). Offsets are byte offsets from the start of the text; every offset that is
// passed in must lie on a character boundary. Line n runs from linestart(n) to lineend(n), the
// offset of its LF or size() for the last line, so a text of k LFs has k + 1 lines.
#pragma once

#include "byteblock.h"
#include "linestarts.h"
#include "progress.h"

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

class TextBuffer
{
public:
    // What a document holds is bounded by memory, which is checked before a file is read; this
    // bound (1 TiB) only keeps every offset and count far from overflowing.
    static constexpr qsizetype maxsize = qsizetype(1) << 40;

    TextBuffer();
    // Throws std::bad_alloc when the memory cannot be had.
    explicit TextBuffer(QByteArrayView utf8);
    // Takes over a block whose first size bytes are the text (as read from a file): no copy, and
    // the gap at the end. Empty when there is no memory for the line index, or when progress, told
    // how far the indexing has come, says to stop; the block is then freed.
    static std::optional<TextBuffer> adopt(ByteBlock block, qsizetype size, Progress &progress = Progress::none());

    TextBuffer(TextBuffer &&) noexcept;
    TextBuffer &operator=(TextBuffer &&) noexcept;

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
    QByteArray bytes(qsizetype from, qsizetype to) const;  // a copy of [from, to)
    QByteArray text() const { return bytes(0, size()); }
    // [from, to) as one contiguous view, moving the gap out of the way if it lies inside; the view
    // stays valid until the next edit or the next call of contiguous().
    QByteArrayView contiguous(qsizetype from, qsizetype to);
    // The whole text as the two runs before and after the gap, for saving without a copy.
    std::array<QByteArrayView, 2> spans() const;

    // Each returns false, changing nothing, when the memory cannot be had or the text would grow
    // past maxsize.
    bool insert(qsizetype offset, QByteArrayView utf8);
    bool remove(qsizetype from, qsizetype to);
    bool replace(qsizetype from, qsizetype to, QByteArrayView utf8);

    // Moves the gap, and the line index's own, toward offset by at most budget bytes; true once
    // they are there. The text does not change, but views from contiguous() and spans() do: done in
    // idle time after the caret jumped far, so that the first edit there moves little.
    bool approach(qsizetype offset, qsizetype budget);

    // UTF-16 offsets as QString counts them: a character above U+FFFF is two units, an LF one.
    qsizetype utf16size() const;
    qsizetype toutf16(qsizetype offset) const;
    qsizetype fromutf16(qsizetype unit) const;  // a unit inside a surrogate pair gives the pair's start

private:
    // A place where the UTF-16 count is known; the text's start is one and is not stored.
    struct Checkpoint
    {
        qsizetype byte;
        qsizetype unit;
    };

    TextBuffer(ByteBlock block, qsizetype size);  // not indexed yet

    qsizetype gapsize() const { return block.capacity() - length; }
    std::array<QByteArrayView, 2> pieces(qsizetype from, qsizetype to) const;
    bool index(Progress &progress = Progress::none());
    bool makeroom(qsizetype more);
    void release();
    void movegap(qsizetype offset);
    void replacebytes(qsizetype from, qsizetype to, QByteArrayView utf8);
    void replacelines(qsizetype from, qsizetype to, QByteArrayView utf8);
    void shiftcheckpoints(qsizetype from, qsizetype to, qsizetype inserted, qsizetype unitdelta);
    qsizetype units(qsizetype from, qsizetype to) const;
    Checkpoint advance(Checkpoint from) const;
    Checkpoint scanstart(qsizetype Checkpoint::*key, qsizetype value) const;

    // The text: [0, gapstart) at the block's start, the rest at its end, the gap between.
    ByteBlock block;
    qsizetype gapstart = 0;
    qsizetype length = 0;
    LineStarts lines;
    // Sorted, on character boundaries, about 64 KiB apart; long stretches are split when a query
    // first crosses them, hence mutable.
    mutable std::vector<Checkpoint> checkpoints;
    qsizetype unitcount = 0;
};
