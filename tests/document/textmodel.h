// The plainest possible text buffer, for tests and fuzzers to hold the real one against: one
// QByteArray, and every answer found by scanning it. Each comparison names the first difference it
// finds, or is empty.
#pragma once

#include "document/textbuffer.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <vector>

namespace TextModel {

inline bool iscontinuation(char byte)
{
    return (uchar(byte) & 0xC0) == 0x80;
}

// Moves offset back to the start of the character it falls in.
inline qsizetype boundary(const QByteArray &text, qsizetype offset)
{
    while (offset > 0 && offset < text.size() && iscontinuation(text[offset]))
        --offset;
    return offset;
}

inline std::vector<qsizetype> linestarts(const QByteArray &text)
{
    std::vector<qsizetype> starts{0};
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            starts.push_back(i + 1);
    }
    return starts;
}

// Entry b is the number of UTF-16 units that text[0, b) takes in a QString, for every b up to
// size(); inside a character it already counts the whole character.
inline std::vector<qsizetype> utf16before(const QByteArray &text)
{
    std::vector<qsizetype> units(size_t(text.size()) + 1, 0);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const uchar byte = uchar(text[i]);
        const qsizetype width = iscontinuation(char(byte)) ? 0 : byte >= 0xF0 ? 2 : 1;
        units[size_t(i) + 1] = units[size_t(i)] + width;
    }
    return units;
}

// Offsets worth asking about, all on character boundaries: every one of a short text; for a long
// one its ends, a few bytes around every 64 KiB (every chunk's end when they are that small) and
// around the given places, and spread more over the text.
inline std::vector<qsizetype> sampleoffsets(const QByteArray &text, std::vector<qsizetype> places = {},
                                            qsizetype spread = 32)
{
    std::vector<qsizetype> offsets;
    if (text.size() <= 512) {
        for (qsizetype i = 0; i <= text.size(); ++i)
            offsets.push_back(i);
    } else {
        for (qsizetype mark = 0; mark <= text.size(); mark += 64 * 1024)
            places.push_back(mark);
        places.push_back(text.size());
        for (qsizetype place : places) {
            for (qsizetype near = place - 4; near <= place + 4; ++near)
                offsets.push_back(std::clamp<qsizetype>(near, 0, text.size()));
        }
        for (qsizetype i = 0; i < spread; ++i)
            offsets.push_back(text.size() * i / spread);
    }
    for (qsizetype &offset : offsets)
        offset = boundary(text, offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

inline QByteArray joined(const std::vector<QByteArrayView> &spans)
{
    QByteArray text;
    for (QByteArrayView span : spans)
        text += span;
    return text;
}

inline QString differs(const char *what, qsizetype where, qsizetype got, qsizetype expected)
{
    return QString::fromLatin1("%1(%2) is %3, expected %4")
        .arg(QLatin1StringView(what))
        .arg(where)
        .arg(got)
        .arg(expected);
}

inline QString textmismatch(const TextBuffer &buffer, const QByteArray &text, const std::vector<qsizetype> &offsets)
{
    if (buffer.size() != text.size())
        return differs("size", 0, buffer.size(), text.size());
    if (buffer.utf8() != text)
        return QStringLiteral("text() differs");
    if (const QString broken = buffer.consistent(); !broken.isEmpty())
        return broken;
    if (joined(buffer.spans()) != text)
        return QStringLiteral("the spans together differ from the text");
    for (qsizetype offset : offsets) {
        if (offset < text.size() && buffer.at(offset) != text[offset])
            return differs("at", offset, buffer.at(offset), text[offset]);
    }
    for (size_t i = 1; i < offsets.size(); ++i) {
        if (buffer.utf8(offsets[i - 1], offsets[i]) != text.sliced(offsets[i - 1], offsets[i] - offsets[i - 1]))
            return differs("bytes from", offsets[i - 1], offsets[i], offsets[i]);
    }
    return QString();
}

inline QString linesmismatch(const TextBuffer &buffer, const QByteArray &text, const std::vector<qsizetype> &offsets)
{
    const std::vector<qsizetype> starts = linestarts(text);
    const auto lines = qsizetype(starts.size());
    if (buffer.linecount() != lines)
        return differs("linecount", 0, buffer.linecount(), lines);
    for (qsizetype line = 0; line < lines; ++line) {
        const qsizetype start = starts[size_t(line)];
        const qsizetype end = line + 1 < lines ? starts[size_t(line) + 1] - 1 : text.size();
        if (buffer.linestart(line) != start)
            return differs("linestart", line, buffer.linestart(line), start);
        if (buffer.lineend(line) != end)
            return differs("lineend", line, buffer.lineend(line), end);
        if (buffer.lineat(start) != line)
            return differs("lineat", start, buffer.lineat(start), line);
        if (buffer.lineat(end) != line)
            return differs("lineat", end, buffer.lineat(end), line);
    }
    for (qsizetype offset : offsets) {
        const auto line = qsizetype(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
        if (buffer.lineat(offset) != line)
            return differs("lineat", offset, buffer.lineat(offset), line);
    }
    // Long lines, counted with their break; a length that splits the lines of these texts.
    for (const qsizetype longest : {qsizetype(0), qsizetype(40), qsizetype(1000)}) {
        std::vector<qsizetype> over;
        for (qsizetype line = 0; line < lines; ++line) {
            const qsizetype end = line + 1 < lines ? starts[size_t(line) + 1] : text.size() + 1;
            if (end - starts[size_t(line)] > longest)
                over.push_back(line);
        }
        const std::vector<qsizetype> found = buffer.linesover(longest, 0, lines);
        if (found != over)
            return differs("linesover count", longest, qsizetype(found.size()), qsizetype(over.size()));
    }
    return QString();
}

inline QString utf16mismatch(const TextBuffer &buffer, const QByteArray &text, const std::vector<qsizetype> &offsets)
{
    const std::vector<qsizetype> units = utf16before(text);
    if (buffer.utf16size() != units.back())
        return differs("utf16size", 0, buffer.utf16size(), units.back());
    for (qsizetype offset : offsets) {
        const qsizetype unit = units[size_t(offset)];
        if (buffer.toutf16(offset) != unit)
            return differs("toutf16", offset, buffer.toutf16(offset), unit);
        if (buffer.fromutf16(unit) != offset)
            return differs("fromutf16", unit, buffer.fromutf16(unit), offset);
        // One unit on lies inside the surrogate pair of a four-byte character starting here.
        if (offset < text.size() && uchar(text[offset]) >= 0xF0 && buffer.fromutf16(unit + 1) != offset)
            return differs("fromutf16", unit + 1, buffer.fromutf16(unit + 1), offset);
    }
    return QString();
}

}  // namespace TextModel
