// The text buffer against a plain model: its bytes, line index and UTF-16 mapping after seeded
// random edit scripts, at the gap, around the line index's step and at the UTF-16 checkpoints.
#include "linestarts.h"
#include "textbuffer.h"
#include "textmodel.h"

#include <QRandomGenerator>
#include <QTest>

#include <cstring>
#include <sys/mman.h>

using namespace Qt::StringLiterals;

namespace {

// A test row names one of these kinds, and Scripted::next() draws that kind's next edit from the
// text as it stands. followsrandomedits() then applies the edit to the buffer and to a plain
// QByteArray alike, and a comparison from TextModel looks for a difference before the next edit is
// drawn. Each edit is made for the text the last one left, so the two may never get out of step.
// Typing and MultiByteAtTheGap work at a remembered cursor; the other kinds choose their place
// afresh each time.
enum class Script {
    Typing,               // characters and backspaces at one place that sometimes jumps
    Scattered,            // short inserts and removes anywhere
    LineBreaks,           // line breaks inserted, and ranges around them removed
    AroundTheStep,        // edits on lines just before, at and after the last edited line, and far off
    MultiByteAtTheGap,    // 2-, 3- and 4-byte characters typed and deleted both ways at one place
    LargeEdits,           // pieces of up to 150 KiB inserted and removed across the checkpoints
    Replaces,             // replacements of random ranges by random texts
};

enum class Start { FromView, AdoptedBlock };

// The bytes [from, to) are replaced by text: from == to is an insert, an empty text a removal.
// Both offsets count bytes in the text before the edit.
struct Edit
{
    qsizetype from;
    qsizetype to;
    QByteArray text;
};

// The order matters: multibyte() picks from entries 4 to 6 as the characters of 2, 3 and 4 bytes,
// so a new entry in front of them would shift its choice.
const QByteArray characters[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

// Appends whole characters until at least the asked number of bytes is there, so the result can be
// up to 3 bytes longer: asking for 1 gives exactly one character of 1 to 4 bytes, asking for 0
// gives nothing. Without line breaks, a drawn "\n" is dropped and another character drawn.
QByteArray randomtext(QRandomGenerator &random, qsizetype bytes, bool linebreaks = true)
{
    QByteArray text;
    while (text.size() < bytes) {
        const QByteArray &character = characters[random.bounded(qsizetype(std::size(characters)))];
        if (linebreaks || character != "\n")
            text += character;
    }
    return text;
}

// The + 1 makes the end of the text a possible answer, and the only one for an empty text.
qsizetype randomoffset(QRandomGenerator &random, const QByteArray &text)
{
    return TextModel::boundary(text, random.bounded(text.size() + 1));
}

// The boundary after the character at offset.
qsizetype nextboundary(const QByteArray &text, qsizetype offset)
{
    // The step comes before the test, so the answer moves on even from a character's first byte:
    // in "\xC3\xA9t", offset 0 gives 2.
    do
        ++offset;
    while (offset < text.size() && TextModel::iscontinuation(text[offset]));
    // From the end of the text the loop steps one past it, and this brings it back, so the end is
    // its own next boundary. A loop over boundaries must therefore stop there by itself.
    return std::min(offset, text.size());
}

// Keeps the state a script needs between edits: the place where it types.
class Scripted
{
public:
    // The seed alone fixes the draws, so a failing row fails in the same way at every run.
    Scripted(Script kind, quint32 seed) : script(kind), random(seed) {}

    // Expects the text with the previous edit already applied.
    Edit next(const QByteArray &text)
    {
        // The last edit may have shortened the text or moved other bytes under the cursor, so it
        // is brought back inside the text and onto a character boundary before a script uses it.
        cursor = TextModel::boundary(text, std::min(cursor, text.size()));
        switch (script) {
        case Script::Typing: return typing(text);
        case Script::Scattered: return scattered(text);
        case Script::LineBreaks: return linebreaks(text);
        case Script::AroundTheStep: return aroundthestep(text);
        case Script::MultiByteAtTheGap: return multibyte(text);
        case Script::LargeEdits: return large(text);
        case Script::Replaces: return replaces(text);
        }
        // Reached only with a value outside the enum; the edit is then an empty insert at 0, which
        // changes nothing.
        return {};
    }

    QRandomGenerator &generator() { return random; }

private:
    // One call in twenty jumps first. The cursor stays where it is after an insert, so the next
    // character goes in front of the last one.
    Edit typing(const QByteArray &text)
    {
        if (random.bounded(20) == 0)
            cursor = randomoffset(random, text);
        // Going one byte back and then to the character's start takes in the whole character
        // before the cursor: behind a 3-byte character at 0, the cursor is 3, 2 falls inside it,
        // and the range is [0, 3).
        if (cursor > 0 && random.bounded(5) == 0)
            return {TextModel::boundary(text, cursor - 1), cursor, {}};
        return {cursor, cursor, randomtext(random, 1)};
    }

    // Three calls in five insert, the others remove. Either may come out empty, which the buffer
    // has to take as well.
    Edit scattered(const QByteArray &text)
    {
        const qsizetype from = randomoffset(random, text);
        if (random.bounded(5) < 3)
            return {from, from, randomtext(random, random.bounded(20))};
        // Rounding the end back to a boundary cannot carry it past from, as from is a boundary
        // itself; at worst the range is empty.
        return {from, TextModel::boundary(text, std::min(text.size(), from + random.bounded(30))), {}};
    }

    Edit linebreaks(const QByteArray &text)
    {
        const qsizetype at = randomoffset(random, text);
        // Finds the first break at or after the random place. With none left, the edit below
        // inserts breaks instead, so a text in one line gets its first ones that way.
        const qsizetype lf = text.indexOf('\n', at);
        if (lf < 0 || random.bounded(3) == 0)
            return {at, at, random.bounded(2) ? "\n"_ba : "x\ny\n"_ba};
        // The range starts up to 3 bytes before the break and ends up to 7 bytes after it. The
        // offset right behind a break is always a character boundary, so rounding the end back
        // still leaves the break inside, and two lines are joined every time.
        const qsizetype from = TextModel::boundary(text, std::max<qsizetype>(0, lf - random.bounded(4)));
        const qsizetype to = TextModel::boundary(text, std::min(text.size(), lf + 1 + random.bounded(8)));
        return {from, to, {}};
    }

    Edit aroundthestep(const QByteArray &text)
    {
        const std::vector<qsizetype> starts = TextModel::linestarts(text);
        const auto lines = qsizetype(starts.size());
        // Seven edits in eight fall within 30 lines of the middle, so that one lands close to the
        // last; the eighth goes to any line. With 601 lines the middle is 300 and the lines drawn
        // are 270 to 330. The clamp serves texts with fewer lines than that.
        const qsizetype line = random.bounded(8) == 0 ? random.bounded(lines)
                                                      : std::clamp(lines / 2 + random.bounded(-30, 31), qsizetype(0), lines - 1);
        const qsizetype start = starts[size_t(line)];
        // Up to 5 bytes into the line, which for a short line can already be a later one; only the
        // end of the text is a limit.
        const qsizetype from = TextModel::boundary(text, std::min(text.size(), start + random.bounded(6)));
        if (random.bounded(3) == 0)
            return {from, TextModel::boundary(text, std::min(text.size(), from + random.bounded(10))), {}};
        return {from, from, randomtext(random, random.bounded(1, 6))};
    }

    Edit multibyte(const QByteArray &text)
    {
        // One draw in five deletes the character before the cursor and one the character after it.
        // At the start or the end of the text there is none to delete, and the case falls out of
        // the switch to the insert below.
        switch (random.bounded(5)) {
        case 0:
            if (cursor > 0)
                return {TextModel::boundary(text, cursor - 1), cursor, {}};
            break;
        case 1:
            if (cursor < text.size())
                return {cursor, nextboundary(text, cursor), {}};
            break;
        default:
            break;
        }
        const QByteArray &character = characters[4 + random.bounded(3)];
        // The edit takes the cursor's old place before the cursor moves behind the new character,
        // so characters inserted in a row stand in the order they were drawn.
        const Edit edit{cursor, cursor, character};
        cursor += character.size();
        return edit;
    }

    Edit large(const QByteArray &text)
    {
        // A multiple of 64 KiB from 64 to 256 KiB, give or take 3 bytes, so that edits fall just
        // before, on and just after the places where checkpoints start in an unedited text.
        const qsizetype nearcheckpoint = qsizetype(64 * 1024) * random.bounded(1, 5) + random.bounded(-3, 4);
        const qsizetype from = random.bounded(2) ? TextModel::boundary(text, std::min(text.size(), nearcheckpoint))
                                                 : randomoffset(random, text);
        // One edit in four can be up to 150 KiB, enough to span two multiples of 64 KiB; the rest
        // are at most 7 bytes, which shift everything behind them by a small, often odd amount.
        const qsizetype length = random.bounded(4) == 0 ? random.bounded(150 * 1024) : random.bounded(8);
        if (random.bounded(2))
            return {from, from, randomtext(random, length)};
        return {from, TextModel::boundary(text, std::min(text.size(), from + length)), {}};
    }

    // The removed range and the new text are drawn apart, and each can be empty, so pure inserts
    // and pure removals turn up among the replacements.
    Edit replaces(const QByteArray &text)
    {
        const qsizetype from = randomoffset(random, text);
        const qsizetype to = TextModel::boundary(text, std::min(text.size(), from + random.bounded(40)));
        return {from, to, randomtext(random, random.bounded(40))};
    }

    Script script;
    QRandomGenerator random;
    // A byte offset into the text; next() corrects it before use.
    qsizetype cursor = 0;
};

// Gives the same text by either way of making a buffer: from a view of the bytes, or from a block
// that is filled here and handed over.
TextBuffer started(Start start, const QByteArray &text)
{
    if (start == Start::FromView)
        return TextBuffer(text);
    ByteBlock block = ByteBlock::allocate(text.size());
    // memcpy needs valid pointers even for a length of zero, so an empty text leaves the block
    // alone.
    if (!text.isEmpty())
        std::memcpy(block.data(), text.constData(), size_t(text.size()));
    return *TextBuffer::adopt(std::move(block), text.size());
}

using Comparison = QString (*)(const TextBuffer &, const QByteArray &, const std::vector<qsizetype> &);

}  // namespace

// These specialise a template of Qt's, so they stand outside the unnamed namespace and before the
// first column that uses the types.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Start)

class tst_TextBuffer : public QObject
{
    Q_OBJECT

private slots:
    void emptyBufferHasOneEmptyLine_data();
    void emptyBufferHasOneEmptyLine();
    void readsBackWhatItWasGiven_data();
    void readsBackWhatItWasGiven();
    // The slots that call scripts() share its rows, so each comparison runs over the same edits,
    // and the failing slot tells which part of the buffer went wrong.
    void textFollowsRandomEdits_data() { scripts(); }
    void textFollowsRandomEdits();
    void textFollowsEditsWithTheGapApproachingElsewhere_data() { scripts(); }
    void textFollowsEditsWithTheGapApproachingElsewhere();
    void lineIndexFollowsRandomEdits_data() { scripts(); }
    void lineIndexFollowsRandomEdits();
    void utf16MappingFollowsRandomEdits_data() { scripts(); }
    void utf16MappingFollowsRandomEdits();
    void utf16OffsetsCountAsQStringDoes_data();
    void utf16OffsetsCountAsQStringDoes();
    void checkpointsStayExactAfterEdits_data();
    void checkpointsStayExactAfterEdits();
    void contiguousMovesTheGapOutOfTheRange_data();
    void contiguousMovesTheGapOutOfTheRange();
    void adoptedBlockIsNotCopied_data();
    void adoptedBlockIsNotCopied();
    void insertsTextTakenFromItself();
    void refusesToGrowPastMaxsize_data();
    void refusesToGrowPastMaxsize();
    void movedFromBufferIsEmpty();
    void lineStartsPastFourGiB_data();
    void lineStartsPastFourGiB();

private:
    // Not among the slots, as Qt Test would run it there as a test of its own.
    void scripts();
    // compare returns an empty string when buffer and model agree, or else the first difference;
    // approaching also moves the gap about between the edits.
    void followsrandomedits(Comparison compare, bool approaching = false);
};

void tst_TextBuffer::emptyBufferHasOneEmptyLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("default constructed") << 0;
    QTest::newRow("from an empty view") << 1;
    QTest::newRow("adopting an empty block") << 2;
    QTest::newRow("emptied by removing everything") << 3;
}

void tst_TextBuffer::emptyBufferHasOneEmptyLine()
{
    // Kind 0 changes nothing below and so tests the default-constructed buffer.
    QFETCH(int, kind);
    TextBuffer buffer;
    if (kind == 1) {
        buffer = TextBuffer(QByteArrayView(""));
    } else if (kind == 2) {
        buffer = *TextBuffer::adopt(ByteBlock::allocate(0), 0);
    } else if (kind == 3) {
        buffer = TextBuffer("line\n\xF0\x9F\x98\x80\n"_ba);
        // Takes out all 10 bytes, two line breaks and a surrogate pair among them, so the line
        // index and the UTF-16 count have to come back to their empty state by way of an edit.
        QVERIFY(buffer.remove(0, buffer.size()));
    }
    QVERIFY(buffer.isempty());
    QCOMPARE(buffer.linecount(), 1);
    QCOMPARE(buffer.linestart(0), 0);
    QCOMPARE(buffer.lineend(0), 0);
    QCOMPARE(buffer.lineat(0), 0);
    QCOMPARE(buffer.utf16size(), 0);
    QCOMPARE(buffer.toutf16(0), 0);
    QCOMPARE(buffer.fromutf16(0), 0);
    QCOMPARE(buffer.text(), QByteArray());
    QVERIFY(buffer.contiguous(0, 0).isEmpty());
    // An empty buffer must still take text; the break at the end opens a second, empty line.
    QVERIFY(buffer.insert(0, "x\n"));
    QCOMPARE(buffer.text(), "x\n"_ba);
    QCOMPARE(buffer.linecount(), 2);
}

void tst_TextBuffer::readsBackWhatItWasGiven_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("text");
    // A fixed seed, so that the rows hold the same texts at every run.
    QRandomGenerator random(7);
    const QByteArray mixed = randomtext(random, 300 * 1024);
    const QByteArray onelongline = randomtext(random, 300 * 1024, false);
    // 280 KiB in which every character is a surrogate pair, so the UTF-16 size is exactly half the
    // byte size.
    const QByteArray fourbyte = QByteArray("\xF0\x9F\x98\x80").repeated(70 * 1024);
    for (Start start : {Start::FromView, Start::AdoptedBlock}) {
        const char *how = start == Start::FromView ? "copied" : "adopted";
        QTest::addRow("%s: ASCII lines", how) << start << "one\ntwo\nthree\n"_ba;
        QTest::addRow("%s: no final line break", how) << start << "one\ntwo"_ba;
        QTest::addRow("%s: only line breaks", how) << start << "\n\n\n"_ba;
        QTest::addRow("%s: 2-, 3- and 4-byte characters", how) << start << "caf\xC3\xA9 \xE2\x82\xAC\n\xF0\x9F\x98\x80!"_ba;
        QTest::addRow("%s: mixed text over 200 KiB", how) << start << mixed;
        QTest::addRow("%s: one line of 300 KiB", how) << start << onelongline;
        QTest::addRow("%s: only 4-byte characters over 200 KiB", how) << start << fourbyte;
    }
}

void tst_TextBuffer::readsBackWhatItWasGiven()
{
    QFETCH(Start, start);
    QFETCH(QByteArray, text);
    const TextBuffer buffer = started(start, text);
    // The three comparisons use the same offsets, all of them character boundaries, as the UTF-16
    // mapping back and forth is only exact there.
    const std::vector<qsizetype> offsets = TextModel::sampleoffsets(text);
    for (Comparison compare : {&TextModel::textmismatch, &TextModel::linesmismatch, &TextModel::utf16mismatch}) {
        const QString mismatch = compare(buffer, text, offsets);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void tst_TextBuffer::scripts()
{
    QTest::addColumn<Script>("script");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("edits");
    QTest::addColumn<quint32>("seed");
    QRandomGenerator random(11);
    const QByteArray lines = randomtext(random, 3000);
    // 600 breaks make 601 lines of at most 11 bytes, enough for the 30 lines on either side of the
    // middle that AroundTheStep draws from.
    const QByteArray manylines = QByteArray("short line\n").repeated(600);
    // Every edit is followed by a comparison that scans the whole text, so the rows with 300 KiB
    // run 60 edits where the small ones run 500 or 600.
    const QByteArray large = randomtext(random, 300 * 1024);
    const QByteArray onelongline = randomtext(random, 300 * 1024, false);
    QTest::newRow("typing into an empty buffer") << Script::Typing << Start::FromView << QByteArray() << 600 << quint32(1);
    QTest::newRow("typing in a short text") << Script::Typing << Start::AdoptedBlock << lines << 600 << quint32(2);
    QTest::newRow("scattered inserts and removes") << Script::Scattered << Start::FromView << lines << 500 << quint32(3);
    QTest::newRow("lines split and joined") << Script::LineBreaks << Start::FromView << lines << 500 << quint32(4);
    QTest::newRow("edits before, at and after the step") << Script::AroundTheStep << Start::FromView << manylines << 500 << quint32(5);
    QTest::newRow("multi-byte characters at the gap") << Script::MultiByteAtTheGap << Start::AdoptedBlock << lines << 600 << quint32(6);
    QTest::newRow("replacements") << Script::Replaces << Start::FromView << lines << 500 << quint32(7);
    QTest::newRow("large edits across checkpoints") << Script::LargeEdits << Start::AdoptedBlock << large << 60 << quint32(8);
    QTest::newRow("typing in one huge line") << Script::Typing << Start::FromView << onelongline << 60 << quint32(9);
    QTest::newRow("line breaks in one huge line") << Script::LineBreaks << Start::AdoptedBlock << onelongline << 60 << quint32(10);
}

// Runs a row's script on the buffer and the model alike, comparing them after every edit.
void tst_TextBuffer::followsrandomedits(Comparison compare, bool approaching)
{
    QFETCH(Script, script);
    QFETCH(Start, start);
    // This copy of the row's text becomes the model once the buffer is made from it.
    QFETCH(QByteArray, text);
    QFETCH(int, edits);
    QFETCH(quint32, seed);
    TextBuffer buffer = started(start, text);
    Scripted scripted(script, seed);
    // A generator of its own, so that the gap's moves take no draws from the script: a row makes
    // the same edits with and without them.
    QRandomGenerator random(seed + 1);
    for (int step = 0; step < edits; ++step) {
        // The gap, on its way toward a place the caret jumped to, left anywhere on the way.
        if (approaching) {
            // Up to 5 slices of 1 to 69999 bytes each; with none the gap stays where the last edit
            // left it, and with few it can stop half way.
            const qsizetype offset = randomoffset(random, text);
            const int slices = random.bounded(6);
            const qsizetype budget = random.bounded(1, 70000);
            bool there = false;
            for (int slice = 0; slice < slices && !there; ++slice)
                there = buffer.approach(offset, budget);
            // Once approach() reports that it has arrived, the text before the gap must end
            // exactly at the offset asked for.
            if (there)
                QCOMPARE(buffer.spans()[0].size(), offset);
        }
        // Drawn before either text changes, since its offsets are valid only for the text before
        // the edit.
        const Edit edit = scripted.next(text);
        QVERIFY(buffer.replace(edit.from, edit.to, edit.text));
        text.replace(edit.from, edit.to - edit.from, edit.text);
        // With from, this makes the comparison look closely at both ends of the new text, where a
        // wrong shift shows first.
        const qsizetype end = edit.from + edit.text.size();
        const QString mismatch = compare(buffer, text, TextModel::sampleoffsets(text, {edit.from, end}));
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(u"after edit %1 (replacing [%2, %3) by %4 bytes): %5"_s.arg(step).arg(edit.from).arg(edit.to).arg(edit.text.size()).arg(mismatch)));
    }
}

void tst_TextBuffer::textFollowsRandomEdits()
{
    followsrandomedits(&TextModel::textmismatch);
}

// Getting ready for an edit far away changes nothing a user could see, wherever it stops.
void tst_TextBuffer::textFollowsEditsWithTheGapApproachingElsewhere()
{
    followsrandomedits(
        [](const TextBuffer &buffer, const QByteArray &text, const std::vector<qsizetype> &offsets) {
            // Joined, the three answers are empty only when all of them are. The lambda captures
            // nothing, as only such a lambda converts to the plain function pointer that
            // Comparison is.
            return TextModel::textmismatch(buffer, text, offsets) + TextModel::linesmismatch(buffer, text, offsets)
                   + TextModel::utf16mismatch(buffer, text, offsets);
        },
        true);
}

void tst_TextBuffer::lineIndexFollowsRandomEdits()
{
    followsrandomedits(&TextModel::linesmismatch);
}

void tst_TextBuffer::utf16MappingFollowsRandomEdits()
{
    followsrandomedits(&TextModel::utf16mismatch);
}

void tst_TextBuffer::utf16OffsetsCountAsQStringDoes_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("ASCII") << "plain text"_ba;
    QTest::newRow("line breaks count one unit") << "\n\na\n"_ba;
    QTest::newRow("2-byte characters") << "\xC3\xA9t\xC3\xA9"_ba;
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the 5 would become part of \xAC.
    QTest::newRow("3-byte characters") << "\xE2\x82\xAC" "5 \xE4\xB8\xAD"_ba;
    QTest::newRow("4-byte characters are pairs") << "a\xF0\x9F\x98\x80" "b\xF0\x90\x8D\x88"_ba;
    // The boundaries 0, 1, 3, 6, 10 and 11 stand for the units 0, 1, 2, 3, 5 and 6; only the
    // 4-byte character moves the count by two.
    QTest::newRow("every width in a row") << "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"_ba;
}

// Each character boundary maps to the length of the QString of the text before it, and back.
void tst_TextBuffer::utf16OffsetsCountAsQStringDoes()
{
    QFETCH(QByteArray, text);
    const TextBuffer buffer(text);
    QCOMPARE(buffer.utf16size(), QString::fromUtf8(text).size());
    for (qsizetype offset = 0; offset <= text.size(); offset = nextboundary(text, offset)) {
        const qsizetype unit = QString::fromUtf8(text.first(offset)).size();
        QCOMPARE(buffer.toutf16(offset), unit);
        QCOMPARE(buffer.fromutf16(unit), offset);
        // The second half of a surrogate pair has no byte offset of its own, so it maps back to
        // the start of its character.
        if (offset < text.size() && uchar(text[offset]) >= 0xF0)
            QCOMPARE(buffer.fromutf16(unit + 1), offset);
        // nextboundary() gives the end again from the end, so without this the loop would never
        // finish.
        if (offset == text.size())
            break;
    }
}

void tst_TextBuffer::checkpointsStayExactAfterEdits_data()
{
    QTest::addColumn<QByteArray>("character");
    QTest::newRow("ASCII") << "a"_ba;
    QTest::newRow("2-byte") << "\xC3\xA9"_ba;
    QTest::newRow("3-byte") << "\xE2\x82\xAC"_ba;
    QTest::newRow("4-byte") << "\xF0\x9F\x98\x80"_ba;
}

// Texts of one character width put the checkpoints at known places; edits before them shift them
// by odd amounts, and a large insert makes a stretch that must be split on the way.
void tst_TextBuffer::checkpointsStayExactAfterEdits()
{
    QFETCH(QByteArray, character);
    // 300 KiB divides by 1, 2, 3 and 4, so every row starts with exactly 307200 bytes.
    QByteArray text = character.repeated(300 * 1024 / character.size());
    TextBuffer buffer(text);
    // Applied one after another to the same text. The first three leave it 5 bytes longer at the
    // front; the fourth puts about 200 KiB in at 64 KiB; the last removes a range that reaches
    // over the first two multiples of 64 KiB.
    const Edit edits[] = {
        {0, 0, "x"_ba},
        {1, 1, "\xF0\x9F\x98\x80\n"_ba},
        {0, 1, {}},
        {64 * 1024, 64 * 1024, character.repeated(200 * 1024 / character.size())},
        {0, 0, character.repeated(3)},
        {3, 130 * 1024, {}},
    };
    for (const Edit &edit : edits) {
        // The offsets above are plain bytes and may fall inside a wider character: 3 stays 3 in
        // the ASCII and 3-byte rows, but becomes 2 with 2-byte and 0 with 4-byte characters.
        const qsizetype from = TextModel::boundary(text, edit.from);
        const qsizetype to = TextModel::boundary(text, edit.to);
        QVERIFY(buffer.replace(from, to, edit.text));
        text.replace(from, to - from, edit.text);
        const QString mismatch = TextModel::utf16mismatch(buffer, text, TextModel::sampleoffsets(text, {from}));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

void tst_TextBuffer::contiguousMovesTheGapOutOfTheRange_data()
{
    // gap is where the test inserts 6 bytes first; from and to count in the text after that
    // insert.
    QTest::addColumn<qsizetype>("gap");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::newRow("range before the gap") << qsizetype(500) << qsizetype(10) << qsizetype(400);
    QTest::newRow("range after the gap") << qsizetype(10) << qsizetype(20) << qsizetype(900);
    QTest::newRow("gap near the range's start") << qsizetype(120) << qsizetype(100) << qsizetype(900);
    QTest::newRow("gap near the range's end") << qsizetype(880) << qsizetype(100) << qsizetype(900);
    QTest::newRow("range ending at the gap") << qsizetype(300) << qsizetype(0) << qsizetype(300);
    QTest::newRow("range starting at the gap") << qsizetype(300) << qsizetype(300) << qsizetype(1000);
    QTest::newRow("whole text around the gap") << qsizetype(512) << qsizetype(0) << qsizetype(1006);
}

void tst_TextBuffer::contiguousMovesTheGapOutOfTheRange()
{
    QFETCH(qsizetype, gap);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QByteArray text = QByteArray("0123456789\n").repeated(91);
    TextBuffer buffer(text);
    QVERIFY(buffer.insert(gap, "gap\n\xC3\xA9"));
    text.insert(gap, "gap\n\xC3\xA9");
    QCOMPARE(buffer.contiguous(from, to), text.sliced(from, to - from));
    const auto [before, after] = buffer.spans();
    // Moving the gap may change where the two spans meet, but not the text they make together.
    QCOMPARE(before.toByteArray() + after.toByteArray(), text);
    // The moved gap must still take edits where it now is and where it was.
    QVERIFY(buffer.insert(from, "A"));
    QVERIFY(buffer.insert(gap + 1, "B"));
    // The same two inserts in the same order as on the buffer, since the first moves everything
    // behind it by one byte.
    text.insert(from, "A");
    text.insert(gap + 1, "B");
    const QString mismatch = TextModel::linesmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(buffer.text(), text);
}

void tst_TextBuffer::adoptedBlockIsNotCopied_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<bool>("filled");
    QTest::newRow("block with room to spare") << qsizetype(3 * 1024 * 1024) << false;
    QTest::newRow("block filled to capacity") << qsizetype(3 * 1024 * 1024) << true;
    QTest::newRow("small block filled to capacity") << qsizetype(100) << true;
}

void tst_TextBuffer::adoptedBlockIsNotCopied()
{
    QFETCH(qsizetype, size);
    QFETCH(bool, filled);
    ByteBlock block = ByteBlock::allocate(size);
    QVERIFY(!block.isnull());
    // The block may hold more than was asked for; filling it to its real capacity leaves no spare
    // byte, so the insert below has to make room.
    if (filled)
        size = block.capacity();
    // Exactly size bytes: whole lines of 5, and the remainder as x, so a size of 103 gives 20
    // lines and "xxx".
    QByteArray text = QByteArray("line\n").repeated(size / 5) + QByteArray(size % 5, 'x');
    std::memcpy(block.data(), text.constData(), size_t(size));
    // Kept before the block is moved away, to compare with where the buffer's text lies
    // afterwards.
    const char *place = block.data();
    std::optional<TextBuffer> adopted = TextBuffer::adopt(std::move(block), size);
    QVERIFY(adopted);
    TextBuffer &buffer = *adopted;
    // Compared as void pointers because QCOMPARE takes two char pointers for strings and would
    // compare what they point to, which a copy would pass.
    QCOMPARE(static_cast<const void *>(buffer.spans()[0].data()), static_cast<const void *>(place));
    QCOMPARE(buffer.spans()[0].size(), size);
    QVERIFY(buffer.insert(size, "end\n"));
    text += "end\n";
    const QString mismatch = TextModel::linesmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(buffer.text(), text);
}

// Text viewed in the buffer itself moves when the gap moves or the block grows.
void tst_TextBuffer::insertsTextTakenFromItself()
{
    QByteArray text = QByteArray("abc\n\xE2\x82\xAC").repeated(20000);
    TextBuffer buffer(text);
    const QByteArrayView inside = buffer.contiguous(0, text.size());
    // The source is 140000 bytes of the very buffer that must grow to 280000 to take it, and the
    // place of the insert lies inside the source.
    QVERIFY(buffer.insert(7, inside));
    // The temporary shares the old bytes and keeps them alive while text changes, so the model
    // does not read from what it is writing to.
    text.insert(7, QByteArray(text));
    QCOMPARE(buffer.text(), text);
    QCOMPARE(buffer.linecount(), text.count('\n') + 1);
}

void tst_TextBuffer::refusesToGrowPastMaxsize_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<qsizetype>("inserted");
    // The text of 3 bytes would grow to 3 + maxsize - 2, one more than maxsize. In the next row
    // one byte goes and maxsize - 1 come, which gives maxsize + 1 again.
    QTest::newRow("insert one byte past the limit") << qsizetype(2) << qsizetype(2) << TextBuffer::maxsize - 2;
    QTest::newRow("replace that grows past the limit") << qsizetype(0) << qsizetype(1) << TextBuffer::maxsize - 1;
    QTest::newRow("insert far past the limit") << qsizetype(0) << qsizetype(0) << TextBuffer::maxsize + 4096;
}

// The inserted text is a mapping of untouched zero pages that reserves no memory: nothing is spent
// on it, as the size alone refuses it.
void tst_TextBuffer::refusesToGrowPastMaxsize()
{
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(qsizetype, inserted);
    void *huge = ::mmap(nullptr, size_t(inserted), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (huge == MAP_FAILED)
        QSKIP("the system gives no address space for a text of that size");
    // The checks below return from the function when they fail, so the mapping is released by a
    // guard; it is declared before the buffer and so outlives it.
    const auto unmap = qScopeGuard([&] { ::munmap(huge, size_t(inserted)); });
    TextBuffer buffer("ab\n"_ba);
    QVERIFY(!buffer.replace(from, to, QByteArrayView(static_cast<const char *>(huge), inserted)));
    // A refusal must leave everything as it was. In the replacing row, a buffer that removed its
    // range before it checked the size would now hold "b\n".
    QCOMPARE(buffer.text(), "ab\n"_ba);
    QCOMPARE(buffer.linecount(), 2);
    QCOMPARE(buffer.utf16size(), 3);
}

void tst_TextBuffer::lineStartsPastFourGiB_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u})
        QTest::newRow(qPrintable(u"seed %1"_s.arg(seed))) << seed;
}

// The line index alone, edited as the buffer edits it, over a text of up to 20 GiB with a few
// thousand lines: some lines longer than 4 GiB, many starts on either side of each multiple of
// 4 GiB, edits that carry lines across those multiples both ways. No text is held, only offsets.
void tst_TextBuffer::lineStartsPastFourGiB()
{
    QFETCH(quint32, seed);
    constexpr qsizetype gib = qsizetype(1) << 30;
    QRandomGenerator random(seed);
    // Sorted, with 0 always first; together with length it says all the test needs to know of the
    // text.
    std::vector<qsizetype> model{0};  // line starts
    qsizetype length = 0;
    LineStarts lines;

    const auto replace = [&](qsizetype from, qsizetype to, const QByteArray &text) {
        const qsizetype line = lines.lineof(from);
        QVERIFY(lines.makeroom(text.count('\n')));
        // Drops the starts after from and up to to, those whose breaks lie in [from, to). With
        // starts 0, 4 and 8 and the range [2, 5), lineof gives 0 and 1, and only the start at 4
        // goes.
        lines.remove(line + 1, lines.lineof(to) + 1);
        // Moves the starts behind the range by the change in size. It comes before the insert, so
        // that the new starts, already at their final places, are not moved too.
        lines.shift(line, text.size() - (to - from));
        QVERIFY(lines.insert(line, text, from));

        std::vector<qsizetype> next;
        for (qsizetype start : model) {
            // A start equal to from stays, as its break lies just before the range; one equal to
            // to goes, as its break is the range's last byte.
            if (start <= from)
                next.push_back(start);
        }
        for (qsizetype i = 0; i < text.size(); ++i) {
            if (text[i] == '\n')
                next.push_back(from + i + 1);
        }
        for (qsizetype start : model) {
            if (start > to)
                next.push_back(start + text.size() - (to - from));
        }
        model = std::move(next);
        length += text.size() - (to - from);
    };
    // A text whose line breaks lie far apart: each gap between them stands for bytes of one line.
    const auto sparsetext = [&](qsizetype size, int breaks) {
        QByteArray text(size, 'x');
        // Two draws can hit the same byte, so there are at most this many breaks, sometimes fewer.
        for (int i = 0; i < breaks; ++i)
            text[random.bounded(size)] = '\n';
        return text;
    };
    const auto near4gib = [&] {
        // One of 4, 8, 12 and 16 GiB, then up to 3000 bytes off it. A multiple beyond the text is
        // clamped to its end: with 9 GiB, 12 and 16 both give edits at the end.
        const qsizetype boundary = qsizetype(random.bounded(1, 5)) * 4 * gib;
        return std::clamp<qsizetype>(boundary + random.bounded(-3000, 3000), 0, length);
    };

    // Lines of up to 8 MiB up to 9 GiB, as reading a file adds them one piece at a time.
    while (length < 9 * gib) {
        const qsizetype linelength = random.bounded(1, 8 * 1024 * 1024);
        // The break goes at the end of the last line, so the new line starts one byte behind it.
        // Lines average 4 MiB, which makes some 2300 of them.
        QVERIFY(lines.insert(lines.count() - 1, "\n", length + linelength));
        model.push_back(length + linelength + 1);
        length += linelength + 1;
    }
    for (int edit = 0; edit < 400; ++edit) {
        switch (random.bounded(5)) {
        case 0:  // a short edit next to a multiple of 4 GiB
        {
            const qsizetype from = near4gib();
            const QByteArray text = sparsetext(random.bounded(1, 3000), random.bounded(0, 6));
            replace(from, std::min(length, from + random.bounded(0, 2000)), text);
            break;
        }
        case 1:  // bytes without a break inserted into or removed from one line, up to 2 GiB
        {
            const qsizetype line = random.bounded(lines.count());
            const qsizetype next = line + 1 < lines.count() ? model[size_t(line + 1)] - 1 : length;
            // At most the line's own bytes can go, never its break: with a start at 100 and the
            // break at 140, delta is at least -40, and the next line's start stays behind this
            // one's.
            const qsizetype delta = std::max(random.bounded(-2 * gib, 2 * gib), model[size_t(line)] - next);
            lines.shift(line, delta);
            // The line's own start stays; only those of the lines behind it move.
            for (size_t later = size_t(line) + 1; later < model.size(); ++later)
                model[later] += delta;
            length += delta;
            break;
        }
        case 2:  // a line of more than 4 GiB made by removing the breaks of a long range
        {
            const qsizetype from = random.bounded(length / 2);
            replace(from, std::min(length, from + 5 * gib), sparsetext(64, 1));
            break;
        }
        case 3:  // a range near a multiple of 4 GiB replaced by as many bytes with other breaks
        {
            const qsizetype from = near4gib();
            // The new text is as long as the range, so the starts behind it keep their places and
            // only those inside change.
            const qsizetype to = std::min(length, from + random.bounded(1, 3000));
            if (to > from)
                replace(from, to, sparsetext(to - from, random.bounded(0, 3)));
            break;
        }
        default:  // typing anywhere
        {
            const qsizetype from = random.bounded(length + 1);
            replace(from, from, random.bounded(4) ? "a"_ba : "\n"_ba);
            break;
        }
        }
        // Keeps the text between 8 and 16 GiB: the first line grows, or the second half goes.
        if (length < 8 * gib) {
            // Every later start moves by exactly 4 GiB, so each crosses one multiple while its low
            // 32 bits stay the same.
            lines.shift(0, 4 * gib);
            for (size_t later = 1; later < model.size(); ++later)
                model[later] += 4 * gib;
            length += 4 * gib;
        }
        if (length > 16 * gib)
            replace(length / 2, length, {});
        // Every start is compared after every edit, so a failure points at the edit that caused
        // it.
        QCOMPARE(lines.count(), qsizetype(model.size()));
        for (qsizetype line = 0; line < lines.count(); ++line)
            QCOMPARE(lines.at(line), model[size_t(line)]);
    }
    for (int probe = 0; probe < 2000; ++probe) {
        const qsizetype offset = random.bounded(length + 1);
        // The first start beyond the offset; the line before it holds the offset. As the model
        // begins with 0, there always is one.
        const auto after = std::upper_bound(model.begin(), model.end(), offset);
        QCOMPARE(lines.lineof(offset), qsizetype(after - model.begin()) - 1);
    }
    const std::vector<qsizetype> over = lines.longer(0, lines.count(), 4 * gib, length + 1);
    std::vector<qsizetype> expected;
    for (size_t line = 0; line < model.size(); ++line) {
        // Lines are measured with their break, and the last as if it had one, hence length + 1
        // here and in the call above.
        const qsizetype next = line + 1 < model.size() ? model[line + 1] : length + 1;
        if (next - model[line] > 4 * gib)
            expected.push_back(qsizetype(line));
    }
    QCOMPARE(over, expected);
}

void tst_TextBuffer::movedFromBufferIsEmpty()
{
    TextBuffer buffer("one\ntwo \xF0\x9F\x98\x80"_ba);
    TextBuffer moved(std::move(buffer));
    QCOMPARE(moved.text(), "one\ntwo \xF0\x9F\x98\x80"_ba);
    QCOMPARE(moved.linecount(), 2);
    // Eight ASCII units and a surrogate pair, from 12 bytes.
    QCOMPARE(moved.utf16size(), 10);
    // C++ promises little about a moved-from object in general; this buffer must be empty, with
    // its one line, and usable again.
    QCOMPARE(buffer.size(), 0);
    QCOMPARE(buffer.linecount(), 1);
    QCOMPARE(buffer.utf16size(), 0);
    QVERIFY(buffer.insert(0, "again\n"));
    QCOMPARE(buffer.text(), "again\n"_ba);
    // Offset 6 is the end of the text, behind the break, and so on the second line.
    QCOMPARE(buffer.lineat(6), 1);
}

QTEST_GUILESS_MAIN(tst_TextBuffer)
#include "tst_textbuffer.moc"
