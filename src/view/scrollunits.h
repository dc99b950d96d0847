// How the text view counts its scroll bar: one unit per line, and one unit per segment of a line so
// long that laying it out whole would freeze the window. A segment is the only piece of text the
// view ever lays out at once.
#pragma once

#include <QtGlobal>

#include <utility>
#include <vector>

class TextBuffer;

class ScrollUnits
{
public:
    // Up to about 5 ms of layout for text of mixed scripts; long lines are cut near every multiple.
    static constexpr qsizetype segmentsize = 16 * 1024;

    struct Unit
    {
        qsizetype line = 0;
        qsizetype segment = 0;
        friend bool operator==(const Unit &, const Unit &) = default;
        friend auto operator<=>(const Unit &, const Unit &) = default;
    };

    // Scans every line's length.
    void rebuild(const TextBuffer &text);
    // After an edit that replaced removed line breaks after firstline with added ones.
    void update(const TextBuffer &text, qsizetype firstline, qsizetype removed, qsizetype added);

    qsizetype count() const { return lines + extra(); }
    qsizetype number(Unit unit) const;  // 0 .. count() - 1
    Unit unit(qsizetype number) const;
    Unit last(const TextBuffer &text) const;

    static qsizetype segments(const TextBuffer &text, qsizetype line);
    // [first, second) bytes of the unit, without the line break.
    static std::pair<qsizetype, qsizetype> range(const TextBuffer &text, Unit unit);
    // The unit that shows offset; a segment boundary belongs to the segment it starts.
    static Unit unitat(const TextBuffer &text, qsizetype offset);

private:
    struct LongLine
    {
        qsizetype line;
        qsizetype extra;   // segments beyond the first
        qsizetype before;  // extra units of the long lines above it
    };

    qsizetype extra() const { return longlines.empty() ? 0 : longlines.back().before + longlines.back().extra; }
    void add(const TextBuffer &text, qsizetype from, qsizetype to, std::vector<LongLine> &into) const;
    void sum();

    qsizetype lines = 1;
    std::vector<LongLine> longlines;  // by line
};
