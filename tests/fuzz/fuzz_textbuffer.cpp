// Fuzzes the text buffer with the input read as an edit script: inserts, removes, replaces, large
// repeated inserts, contiguous views and the pool filled between edits, at offsets put on character
// boundaries, with valid UTF-8 made from the input's bytes. The buffer is cut into chunks of 64
// bytes with 16 to spare, so that splits, merges, and characters and line breaks across chunks'
// ends come up in short scripts. After every edit, what the edit may have broken is held against a
// plain model: the sizes, the chunks' invariants, and the bytes, lines, long lines and UTF-16
// offsets at its ends and at one other place. The whole text, every line and the UTF-16 mapping
// around every 64 KiB are compared every few edits and at the end of the script: a fault in the
// index stays until then.
//
// Each check is paid for after every edit of every run, under the sanitizers. Comparing the whole
// buffer after every edit let only a few scripts a second run, so there are few UTF-16 queries per
// edit. The model counts lines and UTF-16 units with Qt, not byte by byte here, where the fuzzer's
// instrumentation would trace every comparison.
#include "../document/textmodel.h"
#include "document/textbuffer.h"
#include "fuzzcheck.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

// Hands out the input's bytes one by one, and zeros once they run out.
class Script
{
public:
    Script(const std::uint8_t *data, std::size_t size)
        : next(data)
        , end(data + size)
    {}
    bool done() const { return next == end; }
    std::uint8_t byte() { return next == end ? 0 : *next++; }
    qsizetype number() { return qsizetype(byte()) << 16 | qsizetype(byte()) << 8 | byte(); }

private:
    const std::uint8_t *next;
    const std::uint8_t *end;
};

// One character from one or two bytes, in UTF-8: ASCII as it is (CR turned to LF, as whoever fills
// the buffer does), otherwise a 2-, 3- or 4-byte character, never a surrogate.
void appendcharacter(QByteArray &made, Script &script)
{
    const std::uint8_t kind = script.byte();
    if (kind < 0x80) {
        made += kind == '\r' ? '\n' : char(kind);
        return;
    }
    const char32_t low = script.byte();
    char32_t point = 0x80 + (char32_t(kind & 0x3F) << 4 | (low & 0x0F));
    if (kind >= 0xC0)
        point = 0xE000 + (char32_t(kind & 0x1F) << 8 | low);
    if (kind >= 0xE0)
        point = 0x10000 + (char32_t(kind & 0x1F) << 15 | low << 3);
    if (point < 0x800) {
        made += char(0xC0 | point >> 6);
    } else if (point < 0x10000) {
        made += char(0xE0 | point >> 12);
        made += char(0x80 | (point >> 6 & 0x3F));
    } else {
        made += char(0xF0 | point >> 18);
        made += char(0x80 | (point >> 12 & 0x3F));
        made += char(0x80 | (point >> 6 & 0x3F));
    }
    made += char(0x80 | (point & 0x3F));
}

QByteArray text(Script &script)
{
    const int count = script.byte() % 24;
    QByteArray made;
    made.reserve(4 * count);
    for (int i = 0; i < count; ++i)
        appendcharacter(made, script);
    return made;
}

// Large enough for inserts made into many chunks at once, small enough to keep each run short.
constexpr qsizetype largest = 160 * 1024;
// Every this many edits, and at the end, the whole buffer is compared with the model.
constexpr int wholeevery = 16;

// A piece repeated up to count times, cut at a character boundary to fit in room: made no longer
// than that in the first place.
QByteArray repeated(const QByteArray &piece, qsizetype count, qsizetype room)
{
    QByteArray made;
    if (piece.isEmpty())
        return made;
    count = std::min(count, room / piece.size() + 1);
    made.reserve(piece.size() * count);
    for (qsizetype i = 0; i < count; ++i)
        made += piece;
    made.truncate(TextModel::boundary(made, std::min(made.size(), room)));
    return made;
}

// The UTF-16 units of valid UTF-8, as QString counts them, decoded by Qt into memory kept from
// call to call.
qsizetype units(QByteArrayView utf8)
{
    static QStringDecoder decoder(QStringDecoder::Utf8,
                                  QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    static std::vector<QChar> decoded;
    const auto needed = size_t(decoder.requiredSpace(utf8.size()));
    if (decoded.size() < needed)
        decoded.resize(needed);
    return decoder.appendToBuffer(decoded.data(), utf8) - decoded.data();
}

// The text, with the counts that every edit moves kept up to date as it goes.
struct Model
{
    QByteArray text;
    qsizetype breaks = 0;
    qsizetype unitcount = 0;

    explicit Model(const QByteArray &start)
        : text(start)
        , breaks(start.count('\n'))
        , unitcount(units(start))
    {}

    void replace(qsizetype from, qsizetype to, const QByteArray &inserted)
    {
        const QByteArrayView removed = QByteArrayView(text).sliced(from, to - from);
        breaks += inserted.count('\n') - removed.count('\n');
        unitcount += units(inserted) - units(removed);
        text.replace(from, to - from, inserted);
    }

    qsizetype offset(Script &script) const { return TextModel::boundary(text, script.number() % (text.size() + 1)); }
    qsizetype after(Script &script, qsizetype from, qsizetype most) const
    {
        return TextModel::boundary(text, std::min(text.size(), from + script.number() % most));
    }
    qsizetype linestart(qsizetype offset) const { return offset == 0 ? 0 : text.lastIndexOf('\n', offset - 1) + 1; }
    qsizetype lineend(qsizetype offset) const
    {
        const qsizetype found = text.indexOf('\n', offset);
        return found < 0 ? text.size() : found;
    }
    qsizetype linecount() const { return breaks + 1; }
};

// The line of each of the sorted offsets, its number counted on from the one before.
void checklines(const TextBuffer &buffer, const Model &model, std::span<const qsizetype> offsets)
{
    qsizetype line = 0;
    qsizetype counted = 0;
    for (const qsizetype offset : offsets) {
        line += QByteArrayView(model.text).sliced(counted, offset - counted).count('\n');
        counted = offset;
        check(buffer.lineat(offset) == line, "lineat matches the model", offset);
        check(buffer.linestart(line) == model.linestart(offset), "linestart matches the model", line);
        check(buffer.lineend(line) == model.lineend(offset), "lineend matches the model", line);
    }
}

// From bytes to UTF-16 units at each of the sorted offsets, the units counted on from the one
// before, and back at those that backwards says.
template<typename Backwards>
void checkunits(const TextBuffer &buffer, const Model &model, std::span<const qsizetype> offsets, Backwards backwards)
{
    qsizetype unit = 0;
    qsizetype counted = 0;
    for (const qsizetype offset : offsets) {
        unit += units(QByteArrayView(model.text).sliced(counted, offset - counted));
        counted = offset;
        check(buffer.toutf16(offset) == unit, "toutf16 matches the model", offset);
        if (!backwards(offset))
            continue;
        check(buffer.fromutf16(unit) == offset, "fromutf16 matches the model", unit);
        // One unit on lies inside the surrogate pair of a four-byte character starting here.
        if (offset < model.text.size() && uchar(model.text[offset]) >= 0xF0)
            check(buffer.fromutf16(unit + 1) == offset, "fromutf16 inside a surrogate pair gives its start", unit + 1);
    }
}

// The lines of [first, last), the first starting at start, that are longer than longest bytes,
// line break included.
void checklonglines(const TextBuffer &buffer, const Model &model, qsizetype longest, qsizetype first, qsizetype last,
                    qsizetype start)
{
    static std::vector<qsizetype> over;
    over.clear();
    for (qsizetype line = first; line < last; ++line) {
        const qsizetype next = line + 1 < model.linecount() ? model.lineend(start) + 1 : model.text.size() + 1;
        if (next - start > longest)
            over.push_back(line);
        start = next;
    }
    check(buffer.linesover(longest, first, last) == over, "linesover matches the model", longest);
}

// The same for the line that holds offset and the one either side of it.
void checklonglinesnear(const TextBuffer &buffer, const Model &model, qsizetype longest, qsizetype offset)
{
    const qsizetype line = buffer.lineat(offset);
    const qsizetype start = model.linestart(offset);
    const qsizetype last = std::min(line + 2, model.linecount());
    if (line == 0)
        checklonglines(buffer, model, longest, 0, last, 0);
    else
        checklonglines(buffer, model, longest, line - 1, last, model.linestart(start - 1));
}

// What the edit number edit of [from, end) may have broken: the counts, the bytes around it, the
// lines at its ends and at one other place, the long lines at its ends (for one of three lengths
// in turn), and the UTF-16 offsets at its start, at its end both ways, and at the other place.
void checkedit(const TextBuffer &buffer, const Model &model, int edit, qsizetype from, qsizetype end,
               qsizetype elsewhere)
{
    const QByteArray &text = model.text;
    check(buffer.size() == text.size(), "size matches the model", buffer.size());
    check(buffer.consistent().isEmpty(), "the chunks keep their invariants", buffer.chunkcount());
    check(buffer.linecount() == model.linecount(), "linecount matches the model", buffer.linecount());
    check(buffer.utf16size() == model.unitcount, "utf16size matches the model", buffer.utf16size());
    const qsizetype low = TextModel::boundary(text, std::max<qsizetype>(from - 8, 0));
    const qsizetype high = TextModel::boundary(text, std::min(end + 8, text.size()));
    check(buffer.utf8(low, high) == QByteArrayView(text).sliced(low, high - low),
          "the bytes around an edit match the model", low);
    if (from < text.size())
        check(buffer.at(from) == text[from], "at matches the model", from);
    std::array<qsizetype, 5> places{low, from, end, high, elsewhere};
    std::sort(places.begin(), places.end());
    checklines(buffer, model, places);
    const qsizetype longest = std::array<qsizetype, 3>{0, 40, 1000}[size_t(edit % 3)];
    checklonglinesnear(buffer, model, longest, from);
    checklonglinesnear(buffer, model, longest, end);
    std::array<qsizetype, 3> counted{from, end, elsewhere};
    std::sort(counted.begin(), counted.end());
    checkunits(buffer, model, counted, [end](qsizetype offset) { return offset == end; });
}

// Where the whole comparison asks about lines and UTF-16 offsets: every offset of a short text; in
// a long one its ends, a few bytes around every 64 KiB and a
// few spread over it.
std::vector<qsizetype> wholeoffsets(const QByteArray &text)
{
    std::vector<qsizetype> offsets;
    if (text.size() <= 256) {
        for (qsizetype offset = 0; offset <= text.size(); ++offset)
            offsets.push_back(offset);
    } else {
        for (qsizetype mark = 0; mark < text.size(); mark += 64 * 1024) {
            for (qsizetype near = std::max<qsizetype>(mark - 2, 0); near <= std::min(mark + 2, text.size()); ++near)
                offsets.push_back(near);
        }
        for (qsizetype i = 1; i <= 4; ++i)
            offsets.push_back(text.size() * i / 5);
        offsets.push_back(text.size());
    }
    for (qsizetype &offset : offsets)
        offset = TextModel::boundary(text, offset);
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

// Everything: the two spans, every line and its long lines, and the lines and UTF-16 mapping at
// the offsets above.
void checkwhole(const TextBuffer &buffer, const Model &model)
{
    const QByteArray &text = model.text;
    qsizetype joined = 0;
    for (QByteArrayView span : buffer.spans()) {
        check(joined + span.size() <= text.size() && span == QByteArrayView(text).sliced(joined, span.size()),
              "the spans together are the text", joined);
        joined += span.size();
    }
    check(joined == text.size(), "the spans together are the whole text", joined);
    check(buffer.linecount() == model.linecount(), "linecount matches the model", buffer.linecount());
    qsizetype start = 0;
    for (qsizetype line = 0; line < model.linecount(); ++line) {
        const qsizetype end = model.lineend(start);
        check(buffer.linestart(line) == start, "linestart matches the model", line);
        check(buffer.lineend(line) == end, "lineend matches the model", line);
        start = end + 1;
    }
    for (const qsizetype longest : {qsizetype(0), qsizetype(40), qsizetype(1000)})
        checklonglines(buffer, model, longest, 0, model.linecount(), 0);
    const std::vector<qsizetype> offsets = wholeoffsets(text);
    checklines(buffer, model, offsets);
    checkunits(buffer, model, offsets, [](qsizetype) { return true; });
    check(buffer.utf16size() == model.unitcount, "utf16size matches the model", buffer.utf16size());
}

TextBuffer adopted(const QByteArray &text)
{
    ByteBlock block = ByteBlock::allocate(text.size());
    if (!text.isEmpty())
        std::memcpy(block.data(), text.constData(), size_t(text.size()));
    return *TextBuffer::adopt(std::move(block), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    TextBuffer::setshape({64, 16});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Script script(data, size);
    Model model(text(script));
    // Inputs of odd length start from a text as a file's is read: slices of one block, without gaps.
    TextBuffer buffer = size % 2 ? adopted(model.text) : TextBuffer(model.text);
    // The other place each edit is checked at, from a sequence of the script's own.
    std::uint64_t sequence = size;
    int edits = 0;
    while (!script.done()) {
        const std::uint8_t op = script.byte() % 6;
        const qsizetype from = model.offset(script);
        qsizetype to = from;
        QByteArray inserted;
        if (op == 1 || op == 2)
            to = model.after(script, from, 64);
        if (op == 0 || op == 2)
            inserted = text(script);
        if (op == 3) {
            const QByteArray piece = text(script);
            inserted = repeated(piece, 1 + script.number() % 4096, largest - model.text.size());
        }
        if (op == 4) {
            to = model.after(script, from, largest);
            check(buffer.contiguous(from, to) == QByteArrayView(model.text).sliced(from, to - from),
                  "a contiguous view shows the text", from);
            continue;
        }
        if (op == 5) {
            // The pool filled in idle time, perhaps part of the way: the next edits take from it.
            bool more = true;
            for (int slices = script.byte() % 8; slices > 0 && more; --slices)
                more = buffer.prepare();
            continue;
        }
        inserted.truncate(TextModel::boundary(inserted, std::min(inserted.size(), largest - model.text.size())));
        check(buffer.replace(from, to, inserted), "an edit within the size limit succeeds", from);
        model.replace(from, to, inserted);
        sequence = sequence * 6364136223846793005u + 1442695040888963407u;
        const qsizetype elsewhere
            = TextModel::boundary(model.text, qsizetype((sequence >> 33) % std::uint64_t(model.text.size() + 1)));
        checkedit(buffer, model, edits, from, from + inserted.size(), elsewhere);
        if (++edits % wholeevery == 0)
            checkwhole(buffer, model);
    }
    checkwhole(buffer, model);
    check(buffer.utf8() == model.text, "utf8() matches the model", model.text.size());
    return 0;
}
