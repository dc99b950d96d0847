// How the text view counts its scroll bar: one unit per line, and one unit per piece of a line so
// long that laying it out whole would freeze the window. A piece is the unit of layout, of the
// layout cache and of the scroll bar.
//
// A long line is cut into pieces once, when the text comes, and the cuts then move with the text:
// an edit re-cuts only the piece it falls in (splitting it when it grew past one and a half times
// its size, joining it to the next when it shrank to a sliver of 512 bytes), so that the pieces
// around keep their text and their layouts. A piece that starts with a run of one repeated character is short, because QTextLayout
// lays out text without break opportunities slowly.
#pragma once

#include <QtGlobal>

#include <optional>
#include <utility>
#include <vector>

class TextBuffer;
struct TextChange;

class ScrollUnits
{
public:
    // Up to about 5 ms of layout for text of mixed scripts.
    static constexpr qsizetype segmentsize = 16 * 1024;
    // A run of one character: about 2 ms of layout for control pictures.
    static constexpr qsizetype runsize = 2 * 1024;

    struct Unit
    {
        qsizetype line = 0;
        qsizetype segment = 0;
        friend bool operator==(const Unit &, const Unit &) = default;
        friend auto operator<=>(const Unit &, const Unit &) = default;
    };

    // Scans every line's length.
    void rebuild(const TextBuffer &text);
    // After an edit of the text.
    void update(const TextBuffer &text, const TextChange &change);

    qsizetype count() const { return lines + extra(); }
    qsizetype number(Unit unit) const;  // 0 .. count() - 1
    Unit unit(qsizetype number) const;
    Unit last() const;

    qsizetype segments(qsizetype line) const;
    // [first, second) bytes of the unit, without the line break.
    std::pair<qsizetype, qsizetype> range(const TextBuffer &text, Unit unit) const;
    // The unit whose bytes hold offset; a cut belongs to the segment it starts.
    Unit unitat(const TextBuffer &text, qsizetype offset) const;
    // Whether a long line reads from right to left, by its first strong character. Short lines are
    // laid out whole and find it themselves.
    bool righttoleft(qsizetype line) const;

    // The character repeated over all of [from, to) when it is one whose rows in a run are all as
    // long (a break allowed anywhere, not a space), if there is one.
    static std::optional<char32_t> runof(const TextBuffer &text, qsizetype from, qsizetype to);

private:
    struct LongLine
    {
        qsizetype line;
        qsizetype length;
        std::vector<qsizetype> cuts;  // where the segments after the first start, from the line start
        qsizetype strong;  // the first strong character, from the line start; -1: none
        bool righttoleft;
        qsizetype before;  // extra units of the long lines above it
    };

    qsizetype extra() const
    {
        return longlines.empty() ? 0 : longlines.back().before + qsizetype(longlines.back().cuts.size());
    }
    const LongLine *find(qsizetype line) const;
    void findlonglines(const TextBuffer &text, qsizetype from, qsizetype to, std::vector<LongLine> &into) const;
    void sum();

    qsizetype lines = 1;
    std::vector<LongLine> longlines;  // by line
};
