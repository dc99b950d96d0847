// The text buffer against a plain model: its bytes, line starts, UTF-16 mapping and chunks after
// seeded random edit scripts, at the gaps and across the chunks' ends, with chunks of the size a
// document has and with tiny ones, where every edit meets a chunk's end, a split or a merge.
#include "document/textbuffer.h"
#include "faultinjection.h"
#include "residentmemory.h"
#include "textmodel.h"

#include <QRandomGenerator>
#include <QScopeGuard>
#include <QTest>

#include <cstring>
#include <sys/mman.h>

using namespace Qt::StringLiterals;

namespace {

// Each value selects one generator in Scripted::next(). They differ in where an edit falls
// relative to the edits before it, to line breaks and to multiples of 64 KiB.
enum class Script {
    Typing,  // characters and backspaces at one place that sometimes jumps
    Scattered,  // short inserts and removes anywhere
    LineBreaks,  // line breaks inserted, and ranges around them removed
    AroundTheStep,  // edits on lines just before, at and after the last edited line, and far off
    MultiByteAtTheGap,  // 2-, 3- and 4-byte characters typed and deleted both ways at one place
    LargeEdits,  // pieces of up to 150 KiB inserted and removed near multiples of 64 KiB
    Replaces,  // replacements of random ranges by random texts
};

// The two ways a buffer gets its first text, as started() carries them out: built from a view of
// the bytes, or given a filled block to keep.
enum class Start { FromView, AdoptedBlock };

// Chunks as a document has them, of 4 KiB, and of 64 bytes with 16 bytes to spare.
const TextBuffer::Shape shapes[] = {TextBuffer::Shape(), {4096, 512}, {64, 16}};

// Only the chunk size goes into the name, so shapes that share a chunk size would give test rows
// of the same name.
QByteArray shapename(const TextBuffer::Shape &shape)
{
    return QByteArray::number(shape.chunk) + "-byte chunks";
}

// Buffers made while it lives take its shape.
class Shaped
{
public:
    // The shape is set for the class, not for one buffer, so this object has to be declared before
    // the buffer it is meant for. Destruction in reverse order then also keeps the shape in place
    // until that buffer is gone.
    explicit Shaped(TextBuffer::Shape shape) { TextBuffer::setshape(shape); }
    // Goes back to the default shape, not to the one set before, so these objects do not nest. As
    // a destructor it also runs when a failed check returns from a test early, which keeps tiny
    // chunks out of the tests that follow.
    ~Shaped() { TextBuffer::setshape(TextBuffer::Shape()); }
    // A copy would put the default shape back as soon as the first of the two was destroyed.
    Shaped(const Shaped &) = delete;
    Shaped &operator=(const Shaped &) = delete;
};

// Replaces the bytes [from, to) by text. Equal offsets make it a plain insert, an empty text a
// plain removal, and both together an edit that changes nothing. Offsets count in the text as it
// was before the edit.
struct Edit
{
    qsizetype from;
    qsizetype to;
    QByteArray text;
};

// The order matters: Scripted::multibyte() takes its characters from index 4 on, which are the
// ones of 2, 3 and 4 bytes. The line break has to stay an entry of its own, because randomtext()
// leaves it out by comparing whole entries.
const QByteArray characters[] = {"a", "b", " ", "\n", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};

// Adds whole characters until there are at least the wanted bytes, so the result can be up to 3
// bytes longer: with 1 byte asked for, a 4-byte character is a valid answer. Zero bytes give an
// empty text.
QByteArray randomtext(QRandomGenerator &random, qsizetype bytes, bool linebreaks = true)
{
    QByteArray text;
    while (text.size() < bytes) {
        const QByteArray &character = characters[random.bounded(qsizetype(std::size(characters)))];
        // A line break that is not wanted is dropped and the loop draws again, so the text still
        // reaches its length.
        if (linebreaks || character != "\n")
            text += character;
    }
    return text;
}

// The bound is exclusive, so the added 1 lets the end of the text be drawn too and keeps the bound
// above zero for an empty text. A draw inside a character goes back to its first byte.
qsizetype randomoffset(QRandomGenerator &random, const QByteArray &text)
{
    return TextModel::boundary(text, random.bounded(text.size() + 1));
}

// The boundary after the character at offset.
qsizetype nextboundary(const QByteArray &text, qsizetype offset)
{
    // The step comes before the test, because the byte at offset starts a character and would end
    // the loop at once. From the start of a 3-byte character at 5, the offsets 6 and 7 are
    // continuation bytes and the loop stops at 8.
    do
        ++offset;
    while (offset < text.size() && TextModel::iscontinuation(text[offset]));
    // At the end of the text the step leads to size() + 1, which is brought back. The result then
    // equals the offset passed in, so a caller that loops has to notice the end itself.
    return std::min(offset, text.size());
}

// Keeps the state a script needs between edits: the place where it types.
class Scripted
{
public:
    // The seed fixes all the draws, so the same script, seed and starting text give the same edits
    // on each run.
    Scripted(Script kind, quint32 seed)
        : script(kind)
        , random(seed)
    {}

    // The caller has to apply the returned edit to its text before it asks for the next one: the
    // cursor is kept on the assumption that this has happened.
    Edit next(const QByteArray &text)
    {
        // A removal leaves the cursor where it was, so it may now lie past the end or inside a
        // character. With "abc" and the cursor at 3, deleting "c" leaves 2 bytes, and the cursor
        // comes back to 2.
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
        // Reached only with a value that is no enumerator. The switch has no default, so a
        // compiler can warn when a new script is left without a case.
        return {};
    }

    QRandomGenerator &generator() { return random; }

private:
    // An insert does not move the cursor, so each typed character goes in front of the one typed
    // before it, at the same byte offset.
    Edit typing(const QByteArray &text)
    {
        if (random.bounded(20) == 0)
            cursor = randomoffset(random, text);
        // At offset 0 there is nothing to delete. Elsewhere the last byte before the cursor leads
        // back to the start of its character, so a backspace removes a character of 4 bytes whole.
        if (cursor > 0 && random.bounded(5) == 0)
            return {TextModel::boundary(text, cursor - 1), cursor, {}};
        return {cursor, cursor, randomtext(random, 1)};
    }

    // Three edits in five insert, the others remove. Lengths of zero are drawn as well, so some
    // edits change nothing and the buffer has to accept those too.
    Edit scattered(const QByteArray &text)
    {
        const qsizetype from = randomoffset(random, text);
        if (random.bounded(5) < 3)
            return {from, from, randomtext(random, random.bounded(20))};
        // The end cannot fall before the start: from is itself a character boundary, and going
        // back from a later offset stops there at the latest.
        return {from, TextModel::boundary(text, std::min(text.size(), from + random.bounded(30))), {}};
    }

    Edit linebreaks(const QByteArray &text)
    {
        const qsizetype at = randomoffset(random, text);
        // Looks forward from the random place, so the break that is removed may be far behind it.
        // In a text without any break after that place the search gives -1.
        const qsizetype lf = text.indexOf('\n', at);
        // The test for a missing break comes first, as the removal below needs a valid offset. One
        // time in three a break is inserted even though one was found, so the text does not simply
        // lose all its breaks.
        if (lf < 0 || random.bounded(3) == 0)
            return {at, at, random.bounded(2) ? "\n"_ba : "x\ny\n"_ba};
        // The range starts at most 3 bytes before the break and ends at most 7 bytes after it,
        // before both ends go back to character boundaries. The break itself is always inside, so
        // such a removal joins at least two lines.
        const qsizetype from = TextModel::boundary(text, std::max<qsizetype>(0, lf - random.bounded(4)));
        const qsizetype to = TextModel::boundary(text, std::min(text.size(), lf + 1 + random.bounded(8)));
        return {from, to, {}};
    }

    // Aims at the middle line of the text, give or take 30 lines, and one time in eight at any
    // line. The middle moves slowly as lines come and go, so successive edits land close to each
    // other, on either side of the last one.
    Edit aroundthestep(const QByteArray &text)
    {
        const std::vector<qsizetype> starts = TextModel::linestarts(text);
        const auto lines = qsizetype(starts.size());
        const qsizetype line = random.bounded(8) == 0
            ? random.bounded(lines)
            : std::clamp(lines / 2 + random.bounded(-30, 31), qsizetype(0), lines - 1);
        const qsizetype start = starts[size_t(line)];
        // Up to 5 bytes into the line, which in a shorter line reaches into the lines after it.
        // Only the end of the text limits it.
        const qsizetype from = TextModel::boundary(text, std::min(text.size(), start + random.bounded(6)));
        if (random.bounded(3) == 0)
            return {from, TextModel::boundary(text, std::min(text.size(), from + random.bounded(10))), {}};
        return {from, from, randomtext(random, random.bounded(1, 6))};
    }

    // One draw in five deletes backward and one deletes forward. Where there is nothing to delete
    // on that side, the case breaks out and types a character instead.
    Edit multibyte(const QByteArray &text)
    {
        switch (random.bounded(5)) {
        case 0:
            if (cursor > 0)
                return {TextModel::boundary(text, cursor - 1), cursor, {}};
            break;
        case 1:
            if (cursor < text.size())
                return {cursor, nextboundary(text, cursor), {}};
            break;
        default: break;
        }
        // Indexes 4 to 6 of the table, the characters of 2, 3 and 4 bytes.
        const QByteArray &character = characters[4 + random.bounded(3)];
        // Built before the cursor moves, as the edit needs the place where the character goes in.
        const Edit edit{cursor, cursor, character};
        // Here the cursor passes the new character, so a run grows forward and a later deletion
        // can take it from either side.
        cursor += character.size();
        return edit;
    }

    // One edit in two starts within 3 bytes of 64, 128, 192 or 256 KiB, the others anywhere. One
    // in four may be up to 150 KiB long; the rest are at most 7 bytes before rounding to whole
    // characters.
    Edit large(const QByteArray &text)
    {
        const qsizetype nearmark = qsizetype(64 * 1024) * random.bounded(1, 5) + random.bounded(-3, 4);
        const qsizetype from = random.bounded(2) ? TextModel::boundary(text, std::min(text.size(), nearmark))
                                                 : randomoffset(random, text);
        const qsizetype length = random.bounded(4) == 0 ? random.bounded(150 * 1024) : random.bounded(8);
        if (random.bounded(2))
            return {from, from, randomtext(random, length)};
        return {from, TextModel::boundary(text, std::min(text.size(), from + length)), {}};
    }

    // Both the removed range and the new text may turn out empty, so this script also makes plain
    // inserts and plain removals by way of a replacement.
    Edit replaces(const QByteArray &text)
    {
        const qsizetype from = randomoffset(random, text);
        const qsizetype to = TextModel::boundary(text, std::min(text.size(), from + random.bounded(40)));
        return {from, to, randomtext(random, random.bounded(40))};
    }

    Script script;
    QRandomGenerator random;
    // A byte offset into the text as it stands after the last edit. Only typing() and multibyte()
    // use it; next() brings it into range for them.
    qsizetype cursor = 0;
};

// Returns a buffer that holds text, made in the given way. The shape in force at this moment is
// the one it takes, so any Shaped object has to exist already.
TextBuffer started(Start start, const QByteArray &text)
{
    if (start == Start::FromView)
        return TextBuffer(text);
    ByteBlock block = ByteBlock::allocate(text.size());
    // memcpy requires valid pointers even for a length of zero, and a block of no bytes need not
    // have one.
    if (!text.isEmpty())
        std::memcpy(block.data(), text.constData(), size_t(text.size()));
    // The size is passed beside the block because a block can have room for more bytes than were
    // asked for. The block is moved in, so the buffer owns it from here on.
    return *TextBuffer::adopt(std::move(block), text.size());
}

using Comparison = QString (*)(const TextBuffer &, const QByteArray &, const std::vector<qsizetype> &);

}  // namespace

// Qt Test keeps the values of a data row as metatypes, and the macro has to stand at global scope,
// outside the unnamed namespace the types are in.
Q_DECLARE_METATYPE(Script)
Q_DECLARE_METATYPE(Start)
Q_DECLARE_METATYPE(TextBuffer::Shape)

class tst_TextBuffer : public QObject
{
    Q_OBJECT

private slots:
    void emptyBufferHasOneEmptyLine_data();
    void emptyBufferHasOneEmptyLine();
    void readsBackWhatItWasGiven_data();
    void readsBackWhatItWasGiven();
    // Qt Test calls the slot with the _data ending to fill the table for its test. Four tests
    // share the rows of scripts() this way and differ in what they compare or do between the
    // edits.
    void textFollowsRandomEdits_data() { scripts(); }
    void textFollowsRandomEdits();
    void textFollowsEditsWithThePoolFilledBetween_data() { scripts(); }
    void textFollowsEditsWithThePoolFilledBetween();
    void lineIndexFollowsRandomEdits_data() { scripts(); }
    void lineIndexFollowsRandomEdits();
    void utf16MappingFollowsRandomEdits_data() { scripts(); }
    void utf16MappingFollowsRandomEdits();
    void utf16OffsetsCountAsQStringDoes_data();
    void utf16OffsetsCountAsQStringDoes();
    void utf16StaysExactAfterEdits_data();
    void utf16StaysExactAfterEdits();
    void contiguousMovesTheGapOutOfTheRange_data();
    void contiguousMovesTheGapOutOfTheRange();
    void adoptedBlockIsNotCopied_data();
    void adoptedBlockIsNotCopied();
    void insertsTextTakenFromItself();
    void refusesToGrowPastMaxsize_data();
    void refusesToGrowPastMaxsize();
    void movedFromBufferIsEmpty();
    void chunksSplitAndMerge();
    void failedAllocationChangesNothing_data();
    void failedAllocationChangesNothing();
    void poolThatCannotBeFilledChangesNothing();
    void deletingEverythingGivesTheMemoryBack();
    void textCutToOneChunkGivesThePoolBack();

private:
    // Not among the slots, because Qt Test would run each private slot there as a test of its own.
    void scripts();
    void followsrandomedits(Comparison compare, bool preparing = false);
};

void tst_TextBuffer::emptyBufferHasOneEmptyLine_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("default constructed") << 0;
    QTest::newRow("from an empty view") << 1;
    QTest::newRow("adopting an empty block") << 2;
    QTest::newRow("emptied by removing everything") << 3;
}

// However a buffer came to be empty, it has to answer alike: one line from 0 to 0, and offset 0
// mapped to unit 0. Kind 0 takes none of the branches and keeps the default-constructed buffer.
void tst_TextBuffer::emptyBufferHasOneEmptyLine()
{
    QFETCH(int, kind);
    TextBuffer buffer;
    if (kind == 1) {
        buffer = TextBuffer(QByteArrayView(""));
    } else if (kind == 2) {
        buffer = *TextBuffer::adopt(ByteBlock::allocate(0), 0);
    } else if (kind == 3) {
        buffer = TextBuffer("line\n\xF0\x9F\x98\x80\n"_ba);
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
    QCOMPARE(buffer.utf8(), QByteArray());
    QVERIFY(buffer.contiguous(0, 0).isEmpty());
    // The empty buffer also has to take an edit. The break at the end of "x\n" opens a second,
    // empty line, hence two lines.
    QVERIFY(buffer.insert(0, "x\n"));
    QCOMPARE(buffer.utf8(), "x\n"_ba);
    QCOMPARE(buffer.linecount(), 2);
}

void tst_TextBuffer::readsBackWhatItWasGiven_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("text");
    // A fixed seed, so the large texts are the same on each run and a failure can be repeated.
    QRandomGenerator random(7);
    const QByteArray mixed = randomtext(random, 300 * 1024);
    const QByteArray onelongline = randomtext(random, 300 * 1024, false);
    // Here each 4 bytes make 2 UTF-16 units, so any error in counting surrogate pairs adds up over
    // the text: 280 KiB are 143360 units.
    const QByteArray fourbyte = QByteArray("\xF0\x9F\x98\x80").repeated(70 * 1024);
    for (Start start : {Start::FromView, Start::AdoptedBlock}) {
        const char *how = start == Start::FromView ? "copied" : "adopted";
        QTest::addRow("%s: ASCII lines", how) << start << "one\ntwo\nthree\n"_ba;
        QTest::addRow("%s: no final line break", how) << start << "one\ntwo"_ba;
        QTest::addRow("%s: only line breaks", how) << start << "\n\n\n"_ba;
        QTest::addRow("%s: 2-, 3- and 4-byte characters", how)
            << start << "caf\xC3\xA9 \xE2\x82\xAC\n\xF0\x9F\x98\x80!"_ba;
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
    const std::vector<qsizetype> offsets = TextModel::sampleoffsets(text);
    // Each comparison returns an empty string when buffer and model agree. The bytes are compared
    // in full, while single offsets are only sampled once the text is longer than 512 bytes.
    for (Comparison compare : {&TextModel::textmismatch, &TextModel::linesmismatch, &TextModel::utf16mismatch}) {
        const QString mismatch = compare(buffer, text, offsets);
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
}

// Ten scripts for each of the three shapes, 30 rows in all. The rows with texts of 300 KiB make
// only 60 edits, because the whole text is compared again after each one.
void tst_TextBuffer::scripts()
{
    QTest::addColumn<TextBuffer::Shape>("shape");
    QTest::addColumn<Script>("script");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("edits");
    QTest::addColumn<quint32>("seed");
    // One generator makes all the random texts in turn, so adding or moving a randomtext() call
    // here changes the texts after it and with them what the rows test.
    QRandomGenerator random(11);
    const QByteArray lines = randomtext(random, 3000);
    const QByteArray manylines = QByteArray("short line\n").repeated(600);
    const QByteArray large = randomtext(random, 300 * 1024);
    const QByteArray onelongline = randomtext(random, 300 * 1024, false);
    for (const TextBuffer::Shape &shape : shapes) {
        QTest::addRow("%s, %s", "typing into an empty buffer", shapename(shape).constData())
            << shape << Script::Typing << Start::FromView << QByteArray() << 600 << quint32(1);
        QTest::addRow("%s, %s", "typing in a short text", shapename(shape).constData())
            << shape << Script::Typing << Start::AdoptedBlock << lines << 600 << quint32(2);
        QTest::addRow("%s, %s", "scattered inserts and removes", shapename(shape).constData())
            << shape << Script::Scattered << Start::FromView << lines << 500 << quint32(3);
        QTest::addRow("%s, %s", "lines split and joined", shapename(shape).constData())
            << shape << Script::LineBreaks << Start::FromView << lines << 500 << quint32(4);
        QTest::addRow("%s, %s", "edits before, at and after the step", shapename(shape).constData())
            << shape << Script::AroundTheStep << Start::FromView << manylines << 500 << quint32(5);
        QTest::addRow("%s, %s", "multi-byte characters at the gap", shapename(shape).constData())
            << shape << Script::MultiByteAtTheGap << Start::AdoptedBlock << lines << 600 << quint32(6);
        QTest::addRow("%s, %s", "replacements", shapename(shape).constData())
            << shape << Script::Replaces << Start::FromView << lines << 500 << quint32(7);
        QTest::addRow("%s, %s", "large edits near multiples of 64 KiB", shapename(shape).constData())
            << shape << Script::LargeEdits << Start::AdoptedBlock << large << 60 << quint32(8);
        QTest::addRow("%s, %s", "typing in one huge line", shapename(shape).constData())
            << shape << Script::Typing << Start::FromView << onelongline << 60 << quint32(9);
        QTest::addRow("%s, %s", "line breaks in one huge line", shapename(shape).constData())
            << shape << Script::LineBreaks << Start::AdoptedBlock << onelongline << 60 << quint32(10);
    }
}

// Runs a row's script on the buffer and the model alike, comparing them after every edit.
void tst_TextBuffer::followsrandomedits(Comparison compare, bool preparing)
{
    QFETCH(TextBuffer::Shape, shape);
    QFETCH(Script, script);
    QFETCH(Start, start);
    QFETCH(QByteArray, text);
    QFETCH(int, edits);
    QFETCH(quint32, seed);
    // Has to come before the buffer, which takes its shape when it is made.
    const Shaped shaped(shape);
    TextBuffer buffer = started(start, text);
    Scripted scripted(script, seed);
    // A generator of its own for the idle-time slices: drawing them from the script's generator
    // would change the edits, and a row would no longer run the same script with and without
    // preparing.
    QRandomGenerator random(seed + 1);
    for (int step = 0; step < edits; ++step) {
        // The pool filled in idle time, perhaps part of the way, between edits.
        if (preparing) {
            bool more = true;
            // Up to 5 slices, often fewer than the pool needs, so edits also meet a pool that is
            // partly filled. A false answer from prepare() ends the loop early.
            for (int slices = random.bounded(6); slices > 0 && more; --slices)
                more = buffer.prepare();
        }
        const Edit edit = scripted.next(text);
        QVERIFY(buffer.replace(edit.from, edit.to, edit.text));
        // The model takes a length where the buffer takes an end offset. It must change right
        // after the buffer, as the next edit is worked out from this text.
        text.replace(edit.from, edit.to - edit.from, edit.text);
        // Where the inserted bytes end in the new text. Together with from, it makes the
        // comparison look closely at both seams of the edit.
        const qsizetype end = edit.from + edit.text.size();
        const QString mismatch = compare(buffer, text, TextModel::sampleoffsets(text, {edit.from, end}));
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(u"after edit %1 (replacing [%2, %3) by %4 bytes): %5"_s.arg(step)
                                .arg(edit.from)
                                .arg(edit.to)
                                .arg(edit.text.size())
                                .arg(mismatch)));
    }
}

void tst_TextBuffer::textFollowsRandomEdits()
{
    followsrandomedits(&TextModel::textmismatch);
}

// Getting memory ready for the edits to come changes nothing a user could see, wherever it stops.
void tst_TextBuffer::textFollowsEditsWithThePoolFilledBetween()
{
    followsrandomedits(
        [](const TextBuffer &buffer, const QByteArray &text, const std::vector<qsizetype> &offsets) {
            // The three answers are joined, so the result is empty only when bytes, lines and
            // UTF-16 offsets all agree.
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
    // The literal is split because a hex escape takes all the hex digits that follow it: the 5
    // would otherwise become part of the escape before it. The same holds for the b in the next
    // row.
    QTest::newRow("3-byte characters") << "\xE2\x82\xAC"
                                          "5 \xE4\xB8\xAD"_ba;
    QTest::newRow("4-byte characters are pairs") << "a\xF0\x9F\x98\x80"
                                                    "b\xF0\x90\x8D\x88"_ba;
    QTest::newRow("every width in a row") << "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\n"_ba;
}

// Each character boundary maps to the length of the QString of the text before it, and back.
void tst_TextBuffer::utf16OffsetsCountAsQStringDoes()
{
    QFETCH(QByteArray, text);
    const TextBuffer buffer(text);
    QCOMPARE(buffer.utf16size(), QString::fromUtf8(text).size());
    // nextboundary() never goes past the end, so this condition alone would not end the loop. The
    // check at the bottom does, after the end itself has been tested.
    for (qsizetype offset = 0; offset <= text.size(); offset = nextboundary(text, offset)) {
        // For the row with every width, the boundaries 0, 1, 3, 6, 10 and 11 map to the units 0,
        // 1, 2, 3, 5 and 6.
        const qsizetype unit = QString::fromUtf8(text.first(offset)).size();
        QCOMPARE(buffer.toutf16(offset), unit);
        QCOMPARE(buffer.fromutf16(unit), offset);
        // A unit between the two halves of a pair has no byte offset of its own and maps to the
        // start of the character: in the row with every width, unit 4 gives offset 6.
        if (offset < text.size() && uchar(text[offset]) >= 0xF0)
            QCOMPARE(buffer.fromutf16(unit + 1), offset);
        if (offset == text.size())
            break;
    }
}

void tst_TextBuffer::utf16StaysExactAfterEdits_data()
{
    QTest::addColumn<QByteArray>("character");
    QTest::newRow("ASCII") << "a"_ba;
    QTest::newRow("2-byte") << "\xC3\xA9"_ba;
    QTest::newRow("3-byte") << "\xE2\x82\xAC"_ba;
    QTest::newRow("4-byte") << "\xF0\x9F\x98\x80"_ba;
}

// Texts of one character width put every UTF-16 offset at a known place; edits before them shift
// them by odd amounts, and a large insert makes a chunk that must be cut again on the way.
void tst_TextBuffer::utf16StaysExactAfterEdits()
{
    QFETCH(QByteArray, character);
    // 300 KiB divide evenly by 1, 2, 3 and 4, so each row starts with the same number of bytes and
    // differs only in its units.
    QByteArray text = character.repeated(300 * 1024 / character.size());
    TextBuffer buffer(text);
    // Applied one after the other, each to the result of the last. After the first three, the
    // repeated characters start 5 bytes and 3 units further on, which shows a mapping that shifts
    // bytes and units by the same amount.
    const Edit edits[] = {
        {0, 0, "x"_ba},
        {1, 1, "\xF0\x9F\x98\x80\n"_ba},
        {0, 1, {}},
        {64 * 1024, 64 * 1024, character.repeated(200 * 1024 / character.size())},
        {0, 0, character.repeated(3)},
        {3, 130 * 1024, {}},
    };
    for (const Edit &edit : edits) {
        // The fixed offsets do not suit every width. In the last edit, 3 is a boundary for
        // characters of 1 and 3 bytes, but goes back to 2 for those of 2 bytes and to 0 for those
        // of 4.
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
    QTest::addColumn<TextBuffer::Shape>("shape");
    // The offset of the insert made before the range is asked for. The range itself counts in the
    // text after that insert, which has 1007 bytes: 91 lines of 11 bytes and 6 inserted ones.
    QTest::addColumn<qsizetype>("gap");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    // With tiny chunks every range but the first spans several.
    for (const TextBuffer::Shape &shape : {shapes[0], shapes[2]}) {
        // Kept in a variable because the pointer below refers to its bytes while the rows are
        // named.
        const QByteArray name = shapename(shape);
        const char *chunks = name.constData();
        QTest::addRow("range before the gap, %s", chunks) << shape << qsizetype(500) << qsizetype(10) << qsizetype(400);
        QTest::addRow("range after the gap, %s", chunks) << shape << qsizetype(10) << qsizetype(20) << qsizetype(900);
        QTest::addRow("gap near the range's start, %s", chunks)
            << shape << qsizetype(120) << qsizetype(100) << qsizetype(900);
        QTest::addRow("gap near the range's end, %s", chunks)
            << shape << qsizetype(880) << qsizetype(100) << qsizetype(900);
        QTest::addRow("range ending at the gap, %s", chunks)
            << shape << qsizetype(300) << qsizetype(0) << qsizetype(300);
        QTest::addRow("range starting at the gap, %s", chunks)
            << shape << qsizetype(300) << qsizetype(300) << qsizetype(1000);
        QTest::addRow("whole text around the gap, %s", chunks)
            << shape << qsizetype(512) << qsizetype(0) << qsizetype(1006);
        QTest::addRow("inside one tiny chunk, %s", chunks)
            << shape << qsizetype(512) << qsizetype(130) << qsizetype(150);
    }
}

void tst_TextBuffer::contiguousMovesTheGapOutOfTheRange()
{
    QFETCH(TextBuffer::Shape, shape);
    QFETCH(qsizetype, gap);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    const Shaped shaped(shape);
    QByteArray text = QByteArray("0123456789\n").repeated(91);
    TextBuffer buffer(text);
    QVERIFY(buffer.insert(gap, "gap\n\xC3\xA9"));
    text.insert(gap, "gap\n\xC3\xA9");
    // The range has to come back as one run of bytes, whichever side of the gap it lay on and
    // however many chunks it crossed.
    QCOMPARE(buffer.contiguous(from, to), text.sliced(from, to - from));
    // Making the range contiguous may move bytes about, but the text as a whole has to read as
    // before.
    QCOMPARE(TextModel::joined(buffer.spans()), text);
    // The moved gap must still take edits where it now is and where it was.
    QVERIFY(buffer.insert(from, "A"));
    // When the first insert went in at or before the old place, that place is now one byte further
    // on. When it went in behind it, this is one byte into the inserted word, still a character
    // boundary.
    QVERIFY(buffer.insert(gap + 1, "B"));
    text.insert(from, "A");
    text.insert(gap + 1, "B");
    const QString mismatch = TextModel::linesmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(buffer.utf8(), text);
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
    // A block may have more room than was asked for. Using all of it leaves the adopting buffer
    // nothing to spare at the end.
    if (filled)
        size = block.capacity();
    // Whole lines of 5 bytes and then the remainder, so the text has exactly size bytes: 3 MiB are
    // 629145 lines and 3 more bytes.
    QByteArray text = QByteArray("line\n").repeated(size / 5) + QByteArray(size % 5, 'x');
    std::memcpy(block.data(), text.constData(), size_t(size));
    // Noted before the block is moved away, to compare with where the buffer says its bytes are.
    const char *place = block.data();
    std::optional<TextBuffer> adopted = TextBuffer::adopt(std::move(block), size);
    QVERIFY(adopted);
    TextBuffer &buffer = *adopted;
    // Every chunk is a slice of the block, where its bytes were read.
    qsizetype sliced = 0;
    for (QByteArrayView span : buffer.spans()) {
        // The casts make QCOMPARE compare addresses; given two char pointers it would compare the
        // strings they point to.
        QCOMPARE(static_cast<const void *>(span.data()), static_cast<const void *>(place + sliced));
        sliced += span.size();
    }
    QCOMPARE(sliced, size);
    // The slices lie side by side in the block, so even the whole text has to be available without
    // being copied together.
    QCOMPARE(static_cast<const void *>(buffer.contiguous(0, size).data()), static_cast<const void *>(place));
    // At the very end, which in the filled rows is a place with no free byte after it.
    QVERIFY(buffer.insert(size, "end\n"));
    text += "end\n";
    const QString mismatch = TextModel::linesmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    QCOMPARE(buffer.utf8(), text);
}

// Text viewed in the buffer itself moves when the gap moves or the block grows.
void tst_TextBuffer::insertsTextTakenFromItself()
{
    QByteArray text = QByteArray("abc\n\xE2\x82\xAC").repeated(20000);
    TextBuffer buffer(text);
    // A view straight into the buffer's own storage, which the next line hands back to the buffer
    // as the text to insert.
    const QByteArrayView inside = buffer.contiguous(0, text.size());
    QVERIFY(buffer.insert(7, inside));
    // The model inserts a copy of itself, so its source cannot change while it is being read.
    // Offset 7 is the end of the first repeated piece and so a character boundary in both.
    text.insert(7, QByteArray(text));
    QCOMPARE(buffer.utf8(), text);
    QCOMPARE(buffer.linecount(), text.count('\n') + 1);
}

void tst_TextBuffer::refusesToGrowPastMaxsize_data()
{
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<qsizetype>("inserted");
    // The buffer holds 3 bytes, so this asks for maxsize + 1. The next row reaches the same size
    // by taking one byte away and adding maxsize - 1, which shows that the removed bytes are
    // counted.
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
    // Gives the mapping back however the test ends, also when a check below fails and returns.
    const auto unmap = qScopeGuard([&] { ::munmap(huge, size_t(inserted)); });
    TextBuffer buffer("ab\n"_ba);
    // The refusal has to come before any byte is removed: in the row that replaces, the first
    // letter must still be there afterwards.
    QVERIFY(!buffer.replace(from, to, QByteArrayView(static_cast<const char *>(huge), inserted)));
    QCOMPARE(buffer.utf8(), "ab\n"_ba);
    QCOMPARE(buffer.linecount(), 2);
    QCOMPARE(buffer.utf16size(), 3);
}

void tst_TextBuffer::movedFromBufferIsEmpty()
{
    TextBuffer buffer("one\ntwo \xF0\x9F\x98\x80"_ba);
    TextBuffer moved(std::move(buffer));
    QCOMPARE(moved.utf8(), "one\ntwo \xF0\x9F\x98\x80"_ba);
    QCOMPARE(moved.linecount(), 2);
    // Eight characters of one unit each, the line break among them, and a pair for the last one.
    QCOMPARE(moved.utf16size(), 10);
    // What is left of a moved-from buffer is what this test is about.
    QCOMPARE(buffer.size(), 0);  // NOLINT(bugprone-use-after-move,clang-analyzer-cplusplus.Move)
    QCOMPARE(buffer.linecount(), 1);
    QCOMPARE(buffer.utf16size(), 0);
    // A moved-from buffer is not only empty but has to work again like a new one.
    QVERIFY(buffer.insert(0, "again\n"));
    QCOMPARE(buffer.utf8(), "again\n"_ba);
    QCOMPARE(buffer.lineat(6), 1);
}

// Typing at one place fills a tiny chunk until it splits; removing the text again merges the
// pieces, and removing all of it leaves one empty chunk.
void tst_TextBuffer::chunksSplitAndMerge()
{
    const Shaped shaped(shapes[2]);
    QByteArray text = QByteArray("first line\nsecond \xE2\x82\xAC line\n").repeated(20);
    TextBuffer buffer = started(Start::AdoptedBlock, text);
    const qsizetype adopted = buffer.chunkcount();
    // The 540 bytes make 8 chunks; the 28 bytes left over get no ninth one of their own.
    QCOMPARE(adopted, text.size() / 64);
    for (int key = 0; key < 2000; ++key) {
        // The test for 7 comes first, so key 35 gives a line break and not the 4-byte character.
        // The mix puts line starts and wide characters into the pieces that split.
        const QByteArray typed = key % 7 == 0 ? "\n"_ba : key % 5 == 0 ? "\xF0\x9F\x98\x80"_ba : "k"_ba;
        QVERIFY(buffer.insert(300, typed));
        text.insert(300, typed);
    }
    QCOMPARE(buffer.consistent(), QString());
    // Deliberately a loose bound: 8 chunks at the start and 15 more are far fewer than the 3026
    // typed bytes need at 64 bytes a chunk.
    QVERIFY(buffer.chunkcount() > adopted + 2000 / 128);
    QString mismatch = TextModel::textmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    const qsizetype grown = buffer.chunkcount();
    while (text.size() > 400) {
        // Both offsets go back to character boundaries. They start 37 bytes apart and a character
        // has at most 4, so each round removes something and the loop ends.
        const qsizetype from = TextModel::boundary(text, 200);
        const qsizetype to = TextModel::boundary(text, 237);
        QVERIFY(buffer.remove(from, to));
        text.remove(from, to - from);
        mismatch = TextModel::textmismatch(buffer, text, TextModel::sampleoffsets(text, {from}));
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }
    QVERIFY(buffer.chunkcount() < grown / 4);
    QVERIFY(buffer.remove(0, buffer.size()));
    QCOMPARE(buffer.chunkcount(), 1);
    QCOMPARE(buffer.consistent(), QString());
    QCOMPARE(buffer.linecount(), 1);
}

// The rows are chosen for the memory an edit has to ask for: a first block, a copy of a slice, a
// split, many chunks at once, a merge, or room for more line starts.
void tst_TextBuffer::failedAllocationChangesNothing_data()
{
    QTest::addColumn<TextBuffer::Shape>("shape");
    QTest::addColumn<Start>("start");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<qsizetype>("from");
    QTest::addColumn<qsizetype>("to");
    QTest::addColumn<QByteArray>("inserted");
    const QByteArray lines = QByteArray("line \xC3\xA9\n").repeated(100);
    QTest::newRow("typing into an empty buffer")
        << shapes[2] << Start::FromView << QByteArray() << qsizetype(0) << qsizetype(0) << "a\n"_ba;
    QTest::newRow("the first edit of a slice of the read block")
        << shapes[2] << Start::AdoptedBlock << lines << qsizetype(64) << qsizetype(64) << "x"_ba;
    QTest::newRow("a split of a full chunk")
        << shapes[2] << Start::FromView << lines << qsizetype(130) << qsizetype(130) << QByteArray(100, 'y');
    QTest::newRow("a large insert made into many chunks")
        << shapes[2] << Start::FromView << lines << qsizetype(8) << qsizetype(8) << lines;
    QTest::newRow("a replace across chunks")
        << shapes[2] << Start::AdoptedBlock << lines << qsizetype(10) << qsizetype(500) << QByteArray(300, '\n');
    QTest::newRow("a removal that merges")
        << shapes[2] << Start::AdoptedBlock << lines << qsizetype(70) << qsizetype(250) << QByteArray();
    // The text has 101 lines before the insert and 5101 after it, so the record of line starts has
    // to grow along with the bytes.
    QTest::newRow("line starts that grow")
        << shapes[0] << Start::FromView << lines << qsizetype(0) << qsizetype(0) << QByteArray(5000, '\n');
    QTest::newRow("the first edit of a slice, 2 MiB chunks")
        << shapes[0] << Start::AdoptedBlock << lines.repeated(6000) << qsizetype(1) << qsizetype(1) << "z"_ba;
}

// Each allocation an edit makes, failed in turn: the edit fails and the text is as it was, or it
// still succeeds (a merge that finds no memory is left for later), until no allocation is failed.
void tst_TextBuffer::failedAllocationChangesNothing()
{
    QFETCH(TextBuffer::Shape, shape);
    QFETCH(Start, start);
    QFETCH(QByteArray, text);
    QFETCH(qsizetype, from);
    QFETCH(qsizetype, to);
    QFETCH(QByteArray, inserted);
    const Shaped shaped(shape);
    QByteArray edited = text;
    edited.replace(from, to - from, inserted);
    FaultInjection injection;
    for (int failing = 1;; ++failing) {
        // A new buffer for each round, since the last one may have been edited. It is made before
        // the injection is armed, so its own allocations are neither counted nor failed.
        TextBuffer buffer = started(start, text);
        injection.arm(failing, ENOMEM);
        const bool done = buffer.replace(from, to, inserted);
        // Disarmed before anything is checked, because the comparisons allocate memory themselves.
        injection.disarm();
        // The chosen call was reached only if the edit made at least that many. An edit that makes
        // 3 calls takes 4 rounds: one failure for each, then one in which nothing fails.
        const bool failed = injection.made().size() >= failing;
        QVERIFY2(done || failed, "only a failed allocation fails an edit");
        // The edit may only happen whole or not at all, so whatever it reports decides which of
        // the two texts must be found.
        const QByteArray &expected = done ? edited : text;
        const QString mismatch = TextModel::textmismatch(buffer, expected, TextModel::sampleoffsets(expected, {from}))
            + TextModel::linesmismatch(buffer, expected, TextModel::sampleoffsets(expected, {from}))
            + TextModel::utf16mismatch(buffer, expected, TextModel::sampleoffsets(expected, {from}));
        QVERIFY2(mismatch.isEmpty(),
                 qPrintable(u"with allocation %1 failed (%2): %3"_s.arg(failing)
                                .arg(QString::fromLatin1(injection.call(failing)))
                                .arg(mismatch)));
        // The only calls an edit makes are for memory: asking for it, or giving it back (a failed
        // munmap leaves the pages mapped, and the edit goes on).
        if (failed)
            QVERIFY(FaultInjection::ismemory(injection.call(failing)) || injection.call(failing) == "munmap");
        if (!failed)
            break;
    }
}

// Filling the pool asks for memory; when it finds none it stops, and the text stays as it was.
void tst_TextBuffer::poolThatCannotBeFilledChangesNothing()
{
    const Shaped shaped(shapes[2]);
    const QByteArray text = QByteArray("pool \xE2\x82\xAC\n").repeated(40);
    TextBuffer buffer = started(Start::AdoptedBlock, text);
    {
        // The inner block ends the injection before the comparison and the second half of the
        // test.
        FaultInjection injection;
        injection.always("malloc", ENOMEM);
        injection.always("mmap", ENOMEM);
        // A false answer alone does not tell a full pool from one that found no memory. The insert
        // that fails next shows that there was nothing in the pool to use.
        QVERIFY(!buffer.prepare());
        QVERIFY(!buffer.insert(64, "x"));
    }
    QString mismatch = TextModel::textmismatch(buffer, text, TextModel::sampleoffsets(text));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    while (buffer.prepare()) {}
    // With the pool full, an edit that needs a block asks the system for no memory but its line starts.
    FaultInjection injection;
    // Only mmap fails this time; malloc still works, as the line starts may need it.
    injection.always("mmap", ENOMEM);
    QVERIFY(buffer.insert(64, "x"));
    // Counts in the text that already holds the first insert, and lies more than two tiny chunks
    // behind it, so it is not an edit of the same chunk. The model repeats both in the same order.
    QVERIFY(buffer.insert(200, "y"));
    QByteArray edited = text;
    edited.insert(64, 'x');
    edited.insert(200, 'y');
    mismatch = TextModel::textmismatch(buffer, edited, TextModel::sampleoffsets(edited));
    QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
}

// The read block's pages go back to the system as its chunks go, and the line starts with them.
void tst_TextBuffer::deletingEverythingGivesTheMemoryBack()
{
    constexpr qsizetype size = 256 * 1024 * 1024;
    const qsizetype before = residentbytes();
    ByteBlock block = ByteBlock::allocate(size);
    QVERIFY(!block.isnull());
    const QByteArray line = "a line of a large text, 40 bytes long.\n";
    // Writing the bytes is what makes the pages resident, without which there would be nothing to
    // measure. The last copy is cut so that it does not run past the end of the block.
    for (qsizetype at = 0; at < size; at += line.size())
        std::memcpy(block.data() + at, line.constData(), size_t(std::min(line.size(), size - at)));
    std::optional<TextBuffer> adopted = TextBuffer::adopt(std::move(block), size);
    QVERIFY(adopted);
    QVERIFY(residentbytes() - before > size);
    QVERIFY(adopted->remove(0, size / 2));
    // Half of the text may stay, and a further 64 MiB are allowed for line starts and whatever
    // else the process holds.
    QVERIFY(residentbytes() - before < size * 3 / 4);
    QVERIFY(adopted->remove(0, adopted->size()));
    QCOMPARE(adopted->chunkcount(), 1);
    QVERIFY2(residentbytes() - before < 16 * 1024 * 1024, qPrintable(QString::number(residentbytes() - before)));
}

// A text of several chunks keeps blocks touched ahead for far edits; once an edit leaves one chunk
// or less, the next idle turn gives their memory back, and a text that grows again fills the pool
// again.
void tst_TextBuffer::textCutToOneChunkGivesThePoolBack()
{
    const QByteArray line = "a line of a text of a few chunks, 44 bytes.\n";
    const QByteArray text = line.repeated(8 * 1024 * 1024 / line.size());
    TextBuffer buffer(text);
    QVERIFY(!buffer.prepared());
    while (buffer.prepare()) {}
    QVERIFY(buffer.prepared());
    QVERIFY(buffer.remove(100, buffer.size()));
    // Not prepared now means the opposite of what it meant at the start: the pool holds memory
    // that a text of 100 bytes has no use for.
    QVERIFY(!buffer.prepared());
    const qsizetype before = residentbytes();
    // One call gives everything back and has nothing left to do, hence false. The check after it
    // tells this from a call that did nothing.
    QVERIFY(!buffer.prepare());
    QVERIFY(buffer.prepared());
    // The pool's two blocks of two chunks each, 4 MiB apiece.
    const qsizetype given = before - residentbytes();
    // 1 MiB less than the 8 MiB of the two blocks, because the resident size belongs to the whole
    // process and can change for other reasons.
    QVERIFY2(given >= 7 * 1024 * 1024, qPrintable(QString::number(given)));
    QCOMPARE(buffer.utf8(), text.left(100));

    QVERIFY(buffer.insert(100, text));
    // With several chunks again, the pool that was given back is missing and has to be filled
    // anew.
    QVERIFY(!buffer.prepared());
    while (buffer.prepare()) {}
    QVERIFY(buffer.prepared());
    QCOMPARE(buffer.utf8(), text.left(100) + text);
}

// Runs the tests with a QCoreApplication only, so they need no display. The include after it
// brings in the meta-object code for the class, which is necessary because it is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(tst_TextBuffer)
#include "tst_textbuffer.moc"
