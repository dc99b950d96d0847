// Where each line of a text starts, as the low 32 bits of each offset in a gap vector with a
// pending shift: an edit adds its length to a "step" owed by every line after the edited one, and
// the step is paid only on the lines that later edits pass over, so typing anywhere costs O(1)
// amortised. The high bits come from a short list of the lines where starts pass each multiple of
// 4 GiB, so a text of any size still takes 4 bytes a line.
#pragma once

#include "byteblock.h"

#include <QByteArrayView>

#include <cstdint>
#include <vector>

class LineStarts
{
public:
    LineStarts() noexcept = default;
    LineStarts(LineStarts &&other) noexcept;
    LineStarts &operator=(LineStarts &&other) noexcept;

    qsizetype count() const { return stored + 1; }           // line 0 always starts at 0
    qsizetype at(qsizetype line) const;
    qsizetype lineof(qsizetype offset) const;                // the last line starting at or before offset
    // The lines of [first, last) that run more than length bytes before the next line's start
    // (end: where the last line ends), in order; one pass without a call per line.
    std::vector<qsizetype> longer(qsizetype first, qsizetype last, qsizetype length, qsizetype end) const;

    // Room for that many more lines, so that the next insert cannot fail; false when no memory.
    bool makeroom(qsizetype lines);
    // Adds a line after each LF of text, which now lies at offset inside line; false when no memory.
    bool insert(qsizetype line, QByteArrayView text, qsizetype offset);
    void remove(qsizetype first, qsizetype last);             // drops lines [first, last), first >= 1
    void release();                                           // gives back most of a large empty gap
    void shift(qsizetype line, qsizetype delta);             // moves the start of every line after line
    // Moves the gap, and the pending step, toward where an edit of line will want them, by at most
    // budget slots; true once nothing is left to move. The starts do not change.
    bool approach(qsizetype line, qsizetype budget);

private:
    std::uint32_t *raw() { return reinterpret_cast<std::uint32_t *>(block.data()); }
    const std::uint32_t *raw() const { return reinterpret_cast<const std::uint32_t *>(block.data()); }
    qsizetype capacity() const { return block.capacity() / qsizetype(sizeof(std::uint32_t)); }
    qsizetype gaplength() const { return capacity() - stored; }
    std::uint32_t &slot(qsizetype line);
    std::uint32_t slot(qsizetype line) const;
    void movegap(qsizetype index);
    void addstep(qsizetype first, qsizetype last, std::uint32_t amount);
    qsizetype high(qsizetype line) const;  // how many multiples of 4 GiB line starts past
    void wrapinserted(qsizetype line, QByteArrayView text, qsizetype offset, qsizetype added);
    void wrapshifted(qsizetype line, qsizetype delta);
    void applystep(qsizetype upto);
    void backstep(qsizetype to);

    // Starts of lines 1 .. stored, at index line - 1, with a gap at index gapat.
    ByteBlock block;
    qsizetype stored = 0;
    qsizetype gapat = 0;
    // Every line after stepline starts step bytes later than its slot says (modulo 2^32, so that a
    // negative step needs no sign).
    qsizetype stepline = 0;
    std::uint32_t step = 0;
    // wraps[k] is the first line that starts at or past (k + 1) * 4 GiB; one line may hold several.
    std::vector<qsizetype> wraps;
};
