// What screen readers get from the text view: the answers of QPlainTextEdit on the same small texts
// (the oracle), the few places where ours differ on purpose, geometry, editing and the events.
#include "document/byteblock.h"
#include "markedtext.h"
#include "view/textview.h"
#include "view/textviewaccessible.h"

#include <QAccessible>
#include <QPlainTextEdit>
#include <QTest>

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

using Boundary = QAccessible::TextBoundaryType;
// Picks which of the three offset calls ask() makes, so that one test body and one data table
// serve Before, At and After rows alike.
enum class Which { Before, At, After };

// What a boundary call answers.
struct Answer
{
    // The -1 defaults stay visible when a call writes no bounds, and they are also the bounds
    // expected for an offset outside the text. An empty item inside the text has real bounds
    // instead, such as 0 and 0.
    int start = -1;
    int end = -1;
    QString text;
    friend bool operator==(const Answer &, const Answer &) = default;
};

// Runs one boundary call and keeps its text and both bounds together. Both widgets are asked
// through this same function, so a difference between two answers comes from the interfaces and
// not from the way they were called.
Answer ask(QAccessibleTextInterface *text, Which which, Boundary boundary, int offset)
{
    Answer answer;
    if (which == Which::Before)
        answer.text = text->textBeforeOffset(offset, boundary, &answer.start, &answer.end);
    else if (which == Which::At)
        answer.text = text->textAtOffset(offset, boundary, &answer.start, &answer.end);
    else
        answer.text = text->textAfterOffset(offset, boundary, &answer.start, &answer.end);
    return answer;
}

// One event as a screen reader would get it.
struct Sent
{
    // Fields that a kind of event does not carry keep their defaults. The tables rely on this: a
    // typing row expects end to be -1 and removed to be empty.
    QAccessible::Event type = QAccessible::InvalidEvent;
    int position = -1;  // change position, caret, or selection start
    int end = -1;  // selection end
    QString removed;
    QString inserted;
    // The flags that flipped, not their new values. Switching to read-only sets both readOnly and
    // editable here, although editable has just become false.
    QAccessible::State changed;
};

// Shared by the sink and all the tests, because record() is a free function with no test object to
// write to. Tests clear it right before the action they watch, so that events from setting up are
// not counted.
std::vector<Sent> sent;

// The sink given to TextViewAccessible::setsink. It copies the fields out and keeps no pointer to
// the event, so the list can be read long after the event is gone. Each cast relies on the event's
// type matching its class; a type with no case is still recorded, with its type alone.
void record(QAccessibleEvent *event)
{
    Sent one;
    one.type = event->type();
    switch (event->type()) {
    case QAccessible::TextInserted: {
        auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        one.position = inserted->changePosition();
        one.inserted = inserted->textInserted();
        break;
    }
    case QAccessible::TextRemoved: {
        auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        one.position = removed->changePosition();
        one.removed = removed->textRemoved();
        break;
    }
    case QAccessible::TextUpdated: {
        auto *updated = static_cast<QAccessibleTextUpdateEvent *>(event);
        one.position = updated->changePosition();
        one.removed = updated->textRemoved();
        one.inserted = updated->textInserted();
        break;
    }
    case QAccessible::TextCaretMoved:
        one.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
        break;
    case QAccessible::TextSelectionChanged: {
        auto *selection = static_cast<QAccessibleTextSelectionEvent *>(event);
        one.position = selection->selectionStart();
        one.end = selection->selectionEnd();
        break;
    }
    case QAccessible::StateChanged:
        one.changed = static_cast<QAccessibleStateChangeEvent *>(event)->changedStates();
        break;
    default: break;
    }
    sent.push_back(one);
}

// Gives the first recorded event of a type, or null if none came. The pointer refers into the
// vector, so it must not be used after sent is cleared or another event is recorded.
const Sent *find(QAccessible::Event type)
{
    for (const Sent &one : sent) {
        if (one.type == type)
            return &one;
    }
    return nullptr;
}

}  // namespace

// QFETCH and addColumn need both enums known to the meta-type system. The macro specialises a
// template, so it has to stand at global scope, outside the unnamed namespace that holds the
// types.
Q_DECLARE_METATYPE(Boundary)
Q_DECLARE_METATYPE(Which)

class tst_TextViewAccessible : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void countAndRangesAgreeWithPlainTextEdit_data();
    void countAndRangesAgreeWithPlainTextEdit();
    void boundariesAgreeWithPlainTextEdit_data();
    void boundariesAgreeWithPlainTextEdit();
    void boundariesDifferFromPlainTextEditOnPurpose_data();
    void boundariesDifferFromPlainTextEditOnPurpose();
    void textPastThirtyTwoBitsIsSeenThroughAWindow();
    void controlCharactersAreHeardAsTheirPictures_data();
    void controlCharactersAreHeardAsTheirPictures();
    void caretAndSelectionAgreeWithPlainTextEdit_data();
    void caretAndSelectionAgreeWithPlainTextEdit();
    void offsetsOutsideTheTextGiveNothing_data();
    void offsetsOutsideTheTextGiveNothing();

    void roleStatesAndNoWholeTextValue();
    void characterRectsMapBackToTheirOffsets_data();
    void characterRectsMapBackToTheirOffsets();
    void textOffScreenHasNoRectUntilScrolledTo();
    void aLongLineIsSeenThroughAWindow();
    void editsGoThroughTheInterfaceOnlyInEditMode_data();
    void editsGoThroughTheInterfaceOnlyInEditMode();

    void changesAreAnnounced_data();
    void changesAreAnnounced();
    void astralTypingInsertsTwoUnits();
    void openingALargeTextSendsACappedPayload();
    void deletingALargeSelectionSendsItsStart();
    void screenReadersGetTheTextShown_data();
    void screenReadersGetTheTextShown();

private:
    // Both widgets show text at the same font and size.
    void show(const QString &text);
    QAccessibleTextInterface *oracle();
    QAccessibleTextInterface *ours();

    QPlainTextEdit plain;
    TextView view;
};

// Sets up the two widgets once for all tests. Equal fonts and sizes matter because line boundaries
// depend on where rows wrap, and the geometry tests need windows that are really on screen, hence
// the wait for exposure.
void tst_TextViewAccessible::initTestCase()
{
    TextViewAccessible::setsink(record);
    TextViewAccessible::attach(&view);
    plain.setFont(view.font());
    // The casts give both list entries one type; without them the braces would hold two different
    // pointer types and the loop would not compile.
    for (QWidget *widget : {static_cast<QWidget *>(&plain), static_cast<QWidget *>(&view)}) {
        widget->resize(600, 400);
        widget->show();
        QVERIFY(QTest::qWaitForWindowExposed(widget));
    }
}

// Runs before each test function and each data row. Some tests leave the view read-only, so edit
// mode is restored first; that switch can itself send a state change, which is why the list is
// cleared after it and not before.
void tst_TextViewAccessible::init()
{
    view.setreadonly(false);
    sent.clear();
}

// Loads the same text into both widgets, as UTF-16 in the oracle and as UTF-8 in the view.
// Replacing the view's text announces events of its own, so the list is cleared last and a test
// starts with none.
void tst_TextViewAccessible::show(const QString &text)
{
    plain.setPlainText(text);
    view.setbuffer(TextBuffer(text.toUtf8()));
    sent.clear();
}

QAccessibleTextInterface *tst_TextViewAccessible::oracle()
{
    return QAccessible::queryAccessibleInterface(&plain)->textInterface();
}

QAccessibleTextInterface *tst_TextViewAccessible::ours()
{
    return QAccessible::queryAccessibleInterface(&view)->textInterface();
}

// Texts short enough that no line wraps in either widget.
static const QList<std::pair<const char *, QString>> &samples()
{
    static const QList<std::pair<const char *, QString>> texts = {
        {"ASCII sentences", u"Hello world. Second sentence!  Third one?\nnext line\n\nlast"_s},
        {"two-byte letters", u"Grüße aus Köln. Ça va?\nnaïve café"_s},
        {"astral characters", u"a\U0001F600b \U0001D11E clef\n\U0001F600\U0001F600"_s},
        {"combining marks", u"e\u0301te\u0301 cafe\u0301\nn\u0303o"_s},
        {"right to left", u"שלום עולם. מה נשמע?\nabc שלום def"_s},
        {"empty lines", u"\n\nabc\n\n"_s},
        {"final line break", u"one two\n"_s},
        {"empty text", QString()},
        {"tabs and spaces", u"  lead\ttab  trail  \n"_s},
        {"byte-order mark at the start", u"\uFEFFfirst word\nsecond"_s},
    };
    return texts;
}

void tst_TextViewAccessible::countAndRangesAgreeWithPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    for (const auto &[name, text] : samples())
        QTest::newRow(name) << text;
}

// Compares the length and then each range with from <= to, including empty ones and those that end
// at the count. The 57 units of the ASCII sample give 58 * 59 / 2 = 1711 ranges. In the astral
// sample some ranges cut a surrogate pair, and there too both must return the same lone half.
void tst_TextViewAccessible::countAndRangesAgreeWithPlainTextEdit()
{
    QFETCH(QString, text);
    show(text);
    const int count = oracle()->characterCount();
    QCOMPARE(ours()->characterCount(), count);
    // The loop includes count itself, since the offset behind the last character is a valid end
    // and also a valid empty range.
    for (int from = 0; from <= count; ++from) {
        for (int to = from; to <= count; ++to)
            QCOMPARE(ours()->text(from, to), oracle()->text(from, to));
    }
}

// Builds rows where both widgets must give the same answer. An offset missing from a list is often
// one where they differ; several of those stand in the next table with both answers written out.
void tst_TextViewAccessible::boundariesAgreeWithPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Boundary>("boundary");
    QTest::addColumn<Which>("which");
    QTest::addColumn<int>("offset");
    const QList<std::pair<const char *, Boundary>> boundaries
        = {{"char", QAccessible::CharBoundary},         {"word", QAccessible::WordBoundary},
           {"sentence", QAccessible::SentenceBoundary}, {"paragraph", QAccessible::ParagraphBoundary},
           {"line", QAccessible::LineBoundary},         {"whole text", QAccessible::NoBoundary}};
    // Words around emoji differ on purpose (see the next table), so astral rows leave words out.
    const auto at = [&](const char *name, const QString &text, std::initializer_list<int> offsets, bool words = true) {
        // Makes one row for each boundary and offset, so 15 offsets and six boundaries give 90
        // rows. The offset is part of the row name, which tells a failing row apart without
        // counting.
        for (const auto &[boundaryname, boundary] : boundaries) {
            if (boundary == QAccessible::WordBoundary && !words)
                continue;
            for (int offset : offsets)
                QTest::addRow("%s: %s at %d", name, boundaryname, offset) << text << boundary << Which::At << offset;
        }
    };
    // Before an item that is not the first; QPlainTextEdit answers the first item itself there.
    const auto before
        = [&](const char *name, const QString &text, Boundary boundary, std::initializer_list<int> offsets) {
              for (int offset : offsets)
                  QTest::addRow("%s: before %d, boundary %d", name, offset, int(boundary))
                      << text << boundary << Which::Before << offset;
          };
    const auto after
        = [&](const char *name, const QString &text, Boundary boundary, std::initializer_list<int> offsets) {
              for (int offset : offsets)
                  QTest::addRow("%s: after %d, boundary %d", name, offset, int(boundary))
                      << text << boundary << Which::After << offset;
          };
    const QString ascii = samples()[0].second;
    // In this sample 11 is the full stop after "world", 12 the space behind it, 29 the first of
    // two spaces, 40 the question mark, 51 and 52 the two line breaks in a row, and 57 the end.
    // Offset 41, the break after the question mark, is left out because the word answer differs
    // there.
    at("ASCII", ascii, {0, 3, 5, 6, 11, 12, 13, 29, 30, 40, 42, 51, 52, 53, 57});
    // Offset 0 is missing on purpose: nothing stands before the first character, and the two
    // widgets say so differently.
    before("ASCII", ascii, QAccessible::CharBoundary, {1, 5, 42, 52, 53, 57});
    before("ASCII", ascii, QAccessible::WordBoundary, {6, 12, 13, 29, 31, 51, 53, 57});
    before("ASCII", ascii, QAccessible::SentenceBoundary, {13, 30, 31, 41, 42, 52, 53});
    before("ASCII", ascii, QAccessible::ParagraphBoundary, {42, 51, 52, 53, 57});
    before("ASCII", ascii, QAccessible::LineBoundary, {42, 52, 57});
    after("ASCII", ascii, QAccessible::CharBoundary, {0, 40, 41, 51, 52, 56, 57});
    // The words "world", "sentence" and "one", each followed directly by punctuation. After
    // "Hello", which a space follows, the oracle repeats the same word, so that case is in the
    // table of differences.
    after("ASCII", ascii, QAccessible::WordBoundary, {6, 20, 37});
    // These offsets lie in the first two sentences, where a next one follows on the same line.
    // From the third, the last of its line, the answers differ.
    after("ASCII", ascii, QAccessible::SentenceBoundary, {0, 12, 13});
    const QString twobyte = samples()[1].second;
    at("two-byte letters", twobyte, {0, 2, 5, 10, 15, 16, 23, 28, 33});
    before("two-byte letters", twobyte, QAccessible::WordBoundary, {6, 16, 29});
    after("two-byte letters", twobyte, QAccessible::CharBoundary, {1, 2, 22});
    const QString astral = samples()[2].second;
    // Each offset is the start of a character: the pairs begin at 1, 5, 13 and 15, so their second
    // halves at 2, 6, 14 and 16 are left out. Inside a pair our answer is the whole pair, unlike
    // the oracle's.
    at("astral characters", astral, {1, 3, 5, 7, 9, 11, 12, 13, 15}, false);
    // What stands before each of these is one unit long: b, a space, a space and the line break.
    // Offset 3, with a pair before it, belongs to the differences.
    before("astral characters", astral, QAccessible::CharBoundary, {4, 5, 8, 13});
    after("astral characters", astral, QAccessible::CharBoundary, {0, 1, 4, 13});
    const QString combining = samples()[3].second;
    // Leaves out 1, 4, 10 and 13, where the combining marks stand. The start of each cluster is
    // covered, and there both widgets return letter and mark together.
    at("combining marks", combining, {0, 2, 3, 5, 6, 9, 11, 12, 14, 15});
    before("combining marks", combining, QAccessible::CharBoundary, {3, 6, 12});
    after("combining marks", combining, QAccessible::CharBoundary, {0, 3, 9});
    const QString rtl = samples()[4].second;
    at("right to left", rtl, {0, 3, 5, 11, 18, 20, 24, 32});
    before("right to left", rtl, QAccessible::WordBoundary, {5, 11, 24});
    at("empty lines", samples()[5].second, {0, 1, 2, 4, 5, 6, 7});
    before("empty lines", samples()[5].second, QAccessible::ParagraphBoundary, {1, 2, 5, 6, 7});
    at("final line break", samples()[6].second, {0, 4, 7, 8});
    at("empty text", QString(), {0});
    at("tabs and spaces", samples()[8].second, {2, 6, 7, 10, 12, 17});
}

// Asks the oracle at run time instead of holding expected answers, so the table needs no bounds of
// its own. Text is compared first, because a wrong string says more in a failure than a wrong
// number.
void tst_TextViewAccessible::boundariesAgreeWithPlainTextEdit()
{
    QFETCH(QString, text);
    QFETCH(Boundary, boundary);
    QFETCH(Which, which);
    QFETCH(int, offset);
    show(text);
    const Answer expected = ask(oracle(), which, boundary, offset);
    const Answer answer = ask(ours(), which, boundary, offset);
    QCOMPARE(answer.text, expected.text);
    QCOMPARE(answer.start, expected.start);
    QCOMPARE(answer.end, expected.end);
}

// Each row ends with five numbers: the offset, the oracle's start and end, then ours. For the
// first row these are 2, 2 to 3 and 1 to 3: offset 2 is the second half of the emoji that fills 1
// to 3.
void tst_TextViewAccessible::boundariesDifferFromPlainTextEditOnPurpose_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Boundary>("boundary");
    QTest::addColumn<Which>("which");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("oraclestart");  // what QPlainTextEdit answers, checked so the row stays true
    QTest::addColumn<int>("oracleend");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    const QString ascii = samples()[0].second;
    const QString astral = samples()[2].second;
    const QString combining = samples()[3].second;
    const QString dots = u"a, b; c...  d"_s;
    const Boundary character = QAccessible::CharBoundary;
    const Boundary word = QAccessible::WordBoundary;
    const Boundary sentence = QAccessible::SentenceBoundary;
    const Boundary paragraph = QAccessible::ParagraphBoundary;
    QTest::newRow("char inside a surrogate pair: the whole pair, not a lone low surrogate")
        << astral << character << Which::At << 2 << 2 << 3 << 1 << 3;
    QTest::newRow("char on a combining mark: the whole cluster, not the mark alone")
        << combining << character << Which::At << 1 << 1 << 2 << 0 << 2;
    QTest::newRow("char before one after a pair: the whole pair, not its low surrogate")
        << astral << character << Which::Before << 3 << 2 << 3 << 1 << 3;
    QTest::newRow("char before one after a cluster: the whole cluster, not the mark")
        << combining << character << Which::Before << 2 << 1 << 2 << 0 << 2;
    // Nothing before the first item is an empty range at 0, not -1. The -1 bounds are kept for
    // offsets that lie outside the text.
    QTest::newRow("char before the first: nothing, not the first character")
        << ascii << character << Which::Before << 0 << 0 << 1 << 0 << 0;
    QTest::newRow("word at a line end after punctuation: the punctuation, not an empty word")
        << ascii << word << Which::At << 41 << 41 << 41 << 40 << 41;
    QTest::newRow("word in leading spaces: the first word, not an empty one")
        << u"  lead"_s << word << Which::At << 1 << 0 << 0 << 2 << 6;
    // The sample begins with a, an emoji and b with no spaces between. The oracle takes all of it,
    // 0 to 4, as one word, while ours ends after the a, 0 to 1.
    QTest::newRow("word with an emoji: QTextBoundaryFinder splits at the emoji")
        << astral << word << Which::At << 0 << 0 << 4 << 0 << 1;
    QTest::newRow("word of three dots: QTextBoundaryFinder makes each dot an item")
        << dots << word << Which::At << 8 << 7 << 10 << 8 << 9;
    QTest::newRow("word before the first: nothing, not the first word")
        << ascii << word << Which::Before << 3 << 0 << 5 << 0 << 0;
    QTest::newRow("word after a word: the next word, not the same one")
        << ascii << word << Which::After << 0 << 0 << 5 << 6 << 11;
    // Offset 40 is the question mark that ends the first line. The oracle stops at an empty word
    // before the break at 41; ours steps over the break to "next", 42 to 46.
    QTest::newRow("word after the last of a line: the first of the next line")
        << ascii << word << Which::After << 40 << 41 << 41 << 42 << 46;
    // Offset 55 is inside "last", which fills 53 to 57. With no word behind it, our answer is the
    // empty range at the end of the text, 57 to 57.
    QTest::newRow("word after the last: nothing at the end, not the last word")
        << ascii << word << Which::After << 55 << 53 << 57 << 57 << 57;
    QTest::newRow("sentence after the last of a line: the next line's first")
        << ascii << sentence << Which::After << 35 << 31 << 41 << 42 << 51;
    QTest::newRow("paragraph before the first: nothing, not the first")
        << ascii << paragraph << Which::Before << 5 << 0 << 41 << 0 << 0;
    QTest::newRow("paragraph after: the next line, not the same one")
        << ascii << paragraph << Which::After << 5 << 0 << 41 << 42 << 51;
    // The value -1 has a meaning of its own here, so it is not treated as an offset outside the
    // text: ours gives the last line, 53 to 57, where the oracle gives the first.
    QTest::newRow("offset -1 is the end of the text, not its start")
        << ascii << paragraph << Which::At << -1 << 0 << 41 << 53 << 57;
}

// Checks the oracle's bounds before ours. If QPlainTextEdit ever answers differently, the row
// fails on its first comparisons, which shows that the noted difference is out of date and not
// that the view has broken.
void tst_TextViewAccessible::boundariesDifferFromPlainTextEditOnPurpose()
{
    QFETCH(QString, text);
    QFETCH(Boundary, boundary);
    QFETCH(Which, which);
    QFETCH(int, offset);
    QFETCH(int, oraclestart);
    QFETCH(int, oracleend);
    QFETCH(int, start);
    QFETCH(int, end);
    show(text);
    const Answer expected = ask(oracle(), which, boundary, offset);
    QCOMPARE(expected.start, oraclestart);
    QCOMPARE(expected.end, oracleend);
    const Answer answer = ask(ours(), which, boundary, offset);
    QCOMPARE(answer.start, start);
    QCOMPARE(answer.end, end);
    // The text is not in the table; it is cut from the sample by our own bounds, so a call that
    // returns right bounds with the wrong string still fails.
    QCOMPARE(answer.text, text.sliced(start, end - start));
}

// A text of more UTF-16 units than 32 bits count: a screen reader sees a window of it around the
// caret, in which every answer is true: the count, the caret, the line at the caret, its text.
// When the caret jumps far, the window follows and the reader hears its text replaced.
void tst_TextViewAccessible::textPastThirtyTwoBitsIsSeenThroughAWindow()
{
    const qsizetype linelength = 1000;
    // Works out to (2147483 + 65536) * 1000 = 2213019000 bytes, about 65 million more than an int
    // can hold. All the text is ASCII, so bytes and UTF-16 units count the same.
    const qsizetype size = ((qsizetype(1) << 31) / linelength + 65536) * linelength;  // lines of 999 and a line break
    ByteBlock block = ByteBlock::allocate(size);
    QVERIFY(!block.isnull());
    char *bytes = block.data();
    std::memset(bytes, 'x', size_t(size));
    // Puts a break at 999, 1999 and so on up to the last byte, so the text ends with a line break
    // and the last line with characters starts at size - linelength.
    for (qsizetype end = linelength - 1; end < size; end += linelength)
        bytes[end] = '\n';
    const QByteArray first = "the first line";
    const QByteArray middle = "a line in the middle";
    const QByteArray last = "the last line";
    // Dividing and multiplying again rounds half the size down to the start of a line, here from
    // 1106509500 to 1106509000. Without that the marker would land in the middle of a line.
    const qsizetype middlestart = size / 2 / linelength * linelength;
    std::memcpy(bytes, first.constData(), size_t(first.size()));
    std::memcpy(bytes + middlestart, middle.constData(), size_t(middle.size()));
    std::memcpy(bytes + size - linelength, last.constData(), size_t(last.size()));
    // The block is moved into the buffer and not copied, which matters at over two gigabytes. All
    // writing through bytes has to be finished by now.
    std::optional<TextBuffer> text = TextBuffer::adopt(std::move(block), size);
    QVERIFY(text);
    view.setbuffer(std::move(*text));

    // The row at the caret, which starts the line the caret is at the start of.
    const auto rowatcaret = [&] {
        int start = 0;
        int end = 0;
        const QString line = ours()->textAtOffset(ours()->cursorPosition(), QAccessible::LineBoundary, &start, &end);
        return line;
    };
    QVERIFY(ours()->characterCount() > 0);
    QCOMPARE(ours()->cursorPosition(), 0);
    // The row must be a beginning of the marker, not the other way round. The x's follow the
    // marker with no space, so "line" runs on into a word of nearly a thousand letters, and the
    // check holds when the row wraps before it. An empty row would pass startsWith, hence the
    // separate test for it.
    QVERIFY(!rowatcaret().isEmpty() && QString::fromLatin1(first).startsWith(rowatcaret().trimmed()));
    sent.clear();
    // Goes to the far end, back to the middle and then to the start, so that the window has to
    // move in both directions.
    for (const auto &[caret, expected] :
         {std::pair{size - linelength, last}, std::pair{middlestart, middle}, std::pair{qsizetype(0), first}}) {
        view.setcaret(caret);
        QVERIFY(ours()->characterCount() > 0);
        QVERIFY(qsizetype(ours()->characterCount()) <= INT_MAX);
        QVERIFY2(!rowatcaret().isEmpty() && QString::fromLatin1(expected).startsWith(rowatcaret().trimmed()),
                 qPrintable(rowatcaret()));
        // Reads the whole marker through offsets relative to the window. This fails if the caret
        // and the text were counted from different window starts.
        QCOMPARE(ours()->text(ours()->cursorPosition(), ours()->cursorPosition() + int(expected.size())),
                 QString::fromLatin1(expected));
    }
    const auto replaced = std::count_if(sent.begin(), sent.end(),
                                        [](const Sent &event) { return event.type == QAccessible::TextUpdated; });
    // Three far jumps are made, and at least two of them must arrive as replaced text. A window
    // may already hold the next target, so a replacement for each jump is not demanded.
    QVERIFY(replaced >= 2);
    // The view lives on through the remaining tests, so the huge text is dropped here instead of
    // being kept in memory until the next one replaces it.
    view.setbuffer(TextBuffer());
}

// The controls stand at 3 to 5 (NUL), 13 (DEL) and 20 (escape). Offset 8 is in the first line
// behind the NULs, 4 is the middle NUL, and 17 is in "next" on the second line.
void tst_TextViewAccessible::controlCharactersAreHeardAsTheirPictures_data()
{
    QTest::addColumn<Boundary>("boundary");
    QTest::addColumn<int>("offset");
    QTest::newRow("whole text") << QAccessible::NoBoundary << 0;
    QTest::newRow("line after the NULs") << QAccessible::LineBoundary << 8;
    QTest::newRow("the NUL itself") << QAccessible::CharBoundary << 4;
    QTest::newRow("second line, after an escape") << QAccessible::LineBoundary << 17;
}

// A screen reader hears what the screen shows: control characters as their pictures, one UTF-16 unit
// each, so that a NUL does not end the string before the rest of its line. The view with the
// controls answers as QPlainTextEdit does with their pictures.
void tst_TextViewAccessible::controlCharactersAreHeardAsTheirPictures()
{
    QFETCH(Boundary, boundary);
    QFETCH(int, offset);
    const QString raw = u"abc\u0000\u0000\u0000def ghi\u007f\nnext \u001b[0m end"_s;
    QString pictured = raw;
    // One unit replaces one unit, so offsets are the same in both strings. NUL and escape map to
    // 0x2400 plus their code; DEL does not follow that sum and has its picture at 0x2421.
    pictured.replace(QChar(0), QChar(0x2400)).replace(QChar(0x7F), QChar(0x2421)).replace(QChar(0x1B), QChar(0x241B));
    // Does not use show(), because the widgets get different strings here: the oracle the
    // pictures, the view the raw controls.
    plain.setPlainText(pictured);
    view.setbuffer(TextBuffer(raw.toUtf8()));
    QCOMPARE(ours()->characterCount(), raw.size());
    QCOMPARE(ours()->text(0, int(raw.size())), pictured);
    const Answer answer = ask(ours(), Which::At, boundary, offset);
    const Answer expected = ask(oracle(), Which::At, boundary, offset);
    QCOMPARE(answer.text, expected.text);
    QCOMPARE(answer.start, expected.start);
    QCOMPARE(answer.end, expected.end);
    QVERIFY(!answer.text.contains(QChar(0)));
}

void tst_TextViewAccessible::caretAndSelectionAgreeWithPlainTextEdit_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("caret");
    const QString ascii = samples()[0].second;
    QTest::newRow("ASCII: caret only") << ascii << 12 << 12;
    QTest::newRow("ASCII: forward over a line break") << ascii << 30 << 45;
    QTest::newRow("ASCII: backward") << ascii << 45 << 30;
    QTest::newRow("ASCII: caret at the end") << ascii << 57 << 57;
    QTest::newRow("two-byte letters: inside the second line") << samples()[1].second << 24 << 30;
    QTest::newRow("astral characters: around a pair") << samples()[2].second << 1 << 3;
    QTest::newRow("astral characters: caret after the last pair") << samples()[2].second << 17 << 17;
    // Starts at the second é and ends at the line break, 3 to 11, so neither end falls between a
    // letter and its mark.
    QTest::newRow("combining marks: whole clusters") << samples()[3].second << 3 << 11;
    QTest::newRow("right to left: across both lines") << samples()[4].second << 6 << 25;
    QTest::newRow("empty lines: between two") << samples()[5].second << 1 << 1;
    QTest::newRow("final line break: select all") << samples()[6].second << 0 << 8;
}

// Sets the caret alone, then a selection, then removes it, and compares with the oracle at the
// first two steps. The backward row, 45 to 30, checks that the caret stays at the end that was
// moved while both report the same start and end.
void tst_TextViewAccessible::caretAndSelectionAgreeWithPlainTextEdit()
{
    QFETCH(QString, text);
    QFETCH(int, anchor);
    QFETCH(int, caret);
    show(text);
    oracle()->setCursorPosition(caret);
    ours()->setCursorPosition(caret);
    QCOMPARE(ours()->cursorPosition(), oracle()->cursorPosition());
    QCOMPARE(ours()->selectionCount(), 0);
    oracle()->setSelection(0, anchor, caret);
    ours()->setSelection(0, anchor, caret);
    QCOMPARE(ours()->cursorPosition(), oracle()->cursorPosition());
    QCOMPARE(ours()->selectionCount(), oracle()->selectionCount());
    int expectedstart = -1;
    int expectedend = -1;
    int start = -1;
    int end = -1;
    // Also called when anchor and caret are equal and there is no selection; the bounds must agree
    // with the oracle in that case too.
    oracle()->selection(0, &expectedstart, &expectedend);
    ours()->selection(0, &start, &end);
    QCOMPARE(start, expectedstart);
    QCOMPARE(end, expectedend);
    ours()->removeSelection(0);
    QCOMPARE(ours()->selectionCount(), 0);
    // Removing the selection must leave the caret where it was, not send it to the anchor or the
    // start of the range.
    QCOMPARE(ours()->cursorPosition(), caret);
}

// The text is seven units long, so 7 is still the valid offset at its end and 8 is the first one
// outside. The negative row is -2 because -1 stands for the end of the text.
void tst_TextViewAccessible::offsetsOutsideTheTextGiveNothing_data()
{
    QTest::addColumn<int>("offset");
    QTest::newRow("-2") << -2;
    QTest::newRow("one past the end") << 8;
}

void tst_TextViewAccessible::offsetsOutsideTheTextGiveNothing()
{
    QFETCH(int, offset);
    show(u"one two"_s);
    for (Boundary boundary : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
        for (Which which : {Which::Before, Which::At, Which::After})
            QCOMPARE(ask(ours(), which, boundary, offset), (Answer{-1, -1, QString()}));
    }
}

void tst_TextViewAccessible::roleStatesAndNoWholeTextValue()
{
    show(u"some text"_s);
    view.setAccessibleName(u"Text"_s);
    view.setFocus();
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QCOMPARE(accessible->role(), QAccessible::EditableText);
    QVERIFY(accessible->textInterface());
    QVERIFY(accessible->editableTextInterface());
    QCOMPARE(accessible->text(QAccessible::Name), u"Text"_s);
    // The value stays empty so that asking for it does not hand over the whole document; the text
    // is read through the text interface.
    QCOMPARE(accessible->text(QAccessible::Value), QString());
    QAccessible::State state = accessible->state();
    QVERIFY(state.focusable);
    // Focus can arrive from the window system with a delay, so the state is fetched again until it
    // shows. The copy taken above is a snapshot and would not change.
    QTRY_VERIFY(accessible->state().focused);
    QVERIFY(state.editable && !state.readOnly && state.multiLine && state.selectableText);
    view.setreadonly(true);
    state = accessible->state();
    QVERIFY(!state.editable && state.readOnly);
    int start = -1;
    int end = -1;
    QVERIFY(ours()->attributes(3, &start, &end).contains(view.font().family()));
    // The whole text has one set of attributes, so the range around offset 3 covers all nine units
    // of "some text".
    QCOMPARE(start, 0);
    QCOMPARE(end, 9);
}

void tst_TextViewAccessible::characterRectsMapBackToTheirOffsets_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("offset");
    QTest::newRow("first character") << u"abc\ndef"_s << 0;
    QTest::newRow("second line") << u"abc\ndef"_s << 5;
    // Here UTF-16 and UTF-8 offsets part: b is at unit 1 but at byte 2. In the next row it is at
    // unit 2 and byte 4. A missed conversion would point at the wrong character.
    QTest::newRow("after a two-byte letter") << u"äbc"_s << 1;
    QTest::newRow("after a surrogate pair") << u"\U0001F600bc"_s << 2;
}

void tst_TextViewAccessible::characterRectsMapBackToTheirOffsets()
{
    QFETCH(QString, text);
    QFETCH(int, offset);
    show(text);
    const QRect rect = ours()->characterRect(offset);
    QVERIFY(!rect.isEmpty());
    // A rectangle one pixel wide would be the shape of a caret; a character has to have its real
    // width.
    QVERIFY(rect.width() > 1);
    // Character rectangles are in screen coordinates, so the viewport is mapped to the screen
    // before the two are compared.
    const QRect viewport(view.viewport()->mapToGlobal(QPoint(0, 0)), view.viewport()->size());
    QVERIFY(viewport.contains(rect));
    // Just inside the left edge, the nearest caret position is the character's own.
    QCOMPARE(ours()->offsetAtPoint(QPoint(rect.left() + 1, rect.center().y())), offset);
    QCOMPARE(ours()->offsetAtPoint(viewport.topLeft() - QPoint(5, 5)), -1);
}

void tst_TextViewAccessible::textOffScreenHasNoRectUntilScrolledTo()
{
    QString text;
    for (int line = 0; line < 500; ++line)
        text += u"line %1\n"_s.arg(line, 3, 10, QChar(u'0'));
    show(text);
    // Each line takes nine units, 4500 in all. Four before the end is 4496, the first digit of
    // "499", and the three units from there stop short of the final break.
    const int last = int(text.size()) - 4;
    QVERIFY(ours()->characterRect(last).isEmpty());
    ours()->scrollToSubstring(last, last + 3);
    QVERIFY(!ours()->characterRect(last).isEmpty());
    // Shows that the view really scrolled: the first line had to leave the screen for the last one
    // to come in.
    QVERIFY(ours()->characterRect(0).isEmpty());
}

void tst_TextViewAccessible::aLongLineIsSeenThroughAWindow()
{
    QString text;
    for (int word = 0; word < 100000; ++word)
        text += u"w%1 "_s.arg(word, 5, 10, QChar(u'0'));
    text += u"\nshort"_s;
    show(text);
    // Each word with its space takes seven units, so this is the start of w50000. The line is
    // 700000 units long, and the word calls below must find their neighbours deep inside it, two
    // units into a word.
    const int middle = 7 * 50000;
    int start = -1;
    int end = -1;
    QCOMPARE(ours()->textAtOffset(middle + 2, QAccessible::WordBoundary, &start, &end), u"w50000"_s);
    QCOMPARE(ours()->textAfterOffset(middle + 2, QAccessible::WordBoundary, &start, &end), u"w50001"_s);
    QCOMPARE(ours()->textBeforeOffset(middle + 2, QAccessible::WordBoundary, &start, &end), u"w49999"_s);
    const QString paragraph = ours()->textAtOffset(middle, QAccessible::ParagraphBoundary, &start, &end);
    QVERIFY(paragraph.size() <= TextViewAccessible::linewindow);
    QVERIFY(start <= middle && middle <= end);
    QCOMPARE(paragraph, text.sliced(start, end - start));
    const QString next = ours()->textAfterOffset(middle, QAccessible::ParagraphBoundary, &start, &end);
    // The piece returned is centred on the offset, so it starts at middle - size / 2, and the next
    // piece has to start exactly where it ends. With a piece of 4096 units, for example, it would
    // run from 347952 to 352048 and the next would start at 352048, with no gap or overlap.
    QCOMPARE(start, middle - paragraph.size() / 2 + paragraph.size());
    QCOMPARE(next, text.sliced(start, end - start));
    // The offset is 699998, the last digit of w99999. The end of the long line is near enough here
    // that the next paragraph is the real next line and not another piece of the same one.
    QCOMPARE(ours()->textAfterOffset(int(text.size()) - 8, QAccessible::ParagraphBoundary, &start, &end), u"short"_s);
}

void tst_TextViewAccessible::editsGoThroughTheInterfaceOnlyInEditMode_data()
{
    QTest::addColumn<bool>("readonly");
    QTest::addColumn<QString>("result");
    QTest::newRow("edit mode") << false << u"X\U0001F600Ybc"_s;
    QTest::newRow("view mode") << true << u"a\U0001F600bc"_s;
}

// In edit mode the text goes from a😀bc to a😀Ybc, X😀Ybc, X😀Yc and X😀Ybc. The last two steps undo
// each other, which shows that deleting and inserting count a pair as two units alike. In view
// mode all four calls must leave the text as it was.
void tst_TextViewAccessible::editsGoThroughTheInterfaceOnlyInEditMode()
{
    QFETCH(bool, readonly);
    QFETCH(QString, result);
    show(u"a\U0001F600bc"_s);
    view.setreadonly(readonly);
    QAccessibleEditableTextInterface *editable = QAccessible::queryAccessibleInterface(&view)->editableTextInterface();
    editable->insertText(3, u"Y"_s);  // after the pair
    editable->replaceText(0, 1, u"X"_s);
    editable->deleteText(4, 5);  // the "b" after Y
    editable->insertText(4, u"b"_s);
    QCOMPARE(QString::fromUtf8(view.buffer().utf8()), result);
}

void tst_TextViewAccessible::changesAreAnnounced_data()
{
    QTest::addColumn<bool>("selectfirst");  // Shift+Right before the key: the pair is selected
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("type");  // the QAccessible::Event sought
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("end");
    QTest::addColumn<QString>("removed");
    QTest::addColumn<QString>("inserted");
    const auto row
        = [](const char *name, bool selectfirst, Qt::Key key, Qt::KeyboardModifiers modifiers, QAccessible::Event type,
             int position, int end, const QString &removed, const QString &inserted) {
              QTest::newRow(name) << selectfirst << int(key) << int(modifiers) << int(type) << position << end
                                  << removed << inserted;
          };
    // The view holds "ab😀cd" with the caret after "ab", at UTF-16 offset 2.
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    row("typing inserts", false, Qt::Key_X, none, QAccessible::TextInserted, 2, -1, QString(), u"x"_s);
    row("Backspace removes, sent with its text", false, Qt::Key_Backspace, none, QAccessible::TextRemoved, 1, -1,
        u"b"_s, QString());
    row("Delete of a pair removes two UTF-16 units", false, Qt::Key_Delete, none, QAccessible::TextRemoved, 2, -1,
        u"\U0001F600"_s, QString());
    row("typing over a selection updates", true, Qt::Key_X, none, QAccessible::TextUpdated, 2, -1, u"\U0001F600"_s,
        u"x"_s);
    row("an arrow moves the caret over a pair", false, Qt::Key_Right, none, QAccessible::TextCaretMoved, 4, -1,
        QString(), QString());
    row("Shift+arrow selects", false, Qt::Key_Right, Qt::ShiftModifier, QAccessible::TextSelectionChanged, 2, 4,
        QString(), QString());
    // Left collapses the selection to its start. The cleared selection is announced as an empty
    // range at the caret, 2 to 2, and not with -1.
    row("an arrow clears the selection", true, Qt::Key_Left, none, QAccessible::TextSelectionChanged, 2, 2, QString(),
        QString());
}

void tst_TextViewAccessible::changesAreAnnounced()
{
    QFETCH(bool, selectfirst);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, type);
    QFETCH(int, position);
    QFETCH(int, end);
    QFETCH(QString, removed);
    QFETCH(QString, inserted);
    show(u"ab\U0001F600cd"_s);
    view.setFocus();
    // The view counts in UTF-8 bytes and the events in UTF-16 units. With only ASCII before the
    // caret, 2 is right in both.
    view.setcaret(2);
    if (selectfirst)
        QTest::keyClick(&view, Qt::Key_Right, Qt::ShiftModifier);
    // Drops the events of placing the caret and of the optional Shift+Right, so that find() below
    // can meet only those of the key under test.
    sent.clear();
    QTest::keyClick(&view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));

    const Sent *event = find(QAccessible::Event(type));
    QVERIFY(event);
    QCOMPARE(event->position, position);
    QCOMPARE(event->end, end);
    QCOMPARE(event->removed, removed);
    QCOMPARE(event->inserted, inserted);
    QVERIFY(find(QAccessible::TextCaretMoved));  // every change also tells where the caret is
}

void tst_TextViewAccessible::astralTypingInsertsTwoUnits()
{
    show(u"ab"_s);
    view.setcaret(1);
    sent.clear();
    view.typetext(u"\U0001F600"_s);
    const Sent *event = find(QAccessible::TextInserted);
    QVERIFY(event);
    QCOMPARE(event->position, 1);
    QCOMPARE(event->inserted, u"\U0001F600"_s);
    const Sent *caret = find(QAccessible::TextCaretMoved);
    QVERIFY(caret);
    // One typed character moves the caret from 1 to 3, since it takes two UTF-16 units.
    QCOMPARE(caret->position, 3);
}

// Replacing a short text by ten mebibytes must be announced without copying all of it: the event
// holds the removed text whole and the first eventtext units of the new one. Lines of 99 letters
// keep the text ordinary in shape.
void tst_TextViewAccessible::openingALargeTextSendsACappedPayload()
{
    show(u"old"_s);
    QByteArray large(10 * 1024 * 1024, 'a');
    for (qsizetype at = 99; at < large.size(); at += 100)
        large[at] = '\n';
    view.setbuffer(TextBuffer(large));
    const Sent *event = find(QAccessible::TextUpdated);
    QVERIFY(event);
    QCOMPARE(event->position, 0);
    QCOMPARE(event->removed, u"old"_s);
    QCOMPARE(event->inserted.size(), TextViewAccessible::eventtext);
    QCOMPARE(event->inserted, QString::fromLatin1(large.first(TextViewAccessible::eventtext)));
    // The cap holds for each event sent on opening, not just for the update examined above.
    for (const Sent &one : sent)
        QVERIFY(one.inserted.size() <= TextViewAccessible::eventtext);
    const Sent *caret = find(QAccessible::TextCaretMoved);
    QVERIFY(caret);
    QCOMPARE(caret->position, 0);

    sent.clear();
    view.setreadonly(true);
    const Sent *state = find(QAccessible::StateChanged);
    QVERIFY(state);
    QVERIFY(state->changed.readOnly && state->changed.editable);
}

void tst_TextViewAccessible::deletingALargeSelectionSendsItsStart()
{
    QString large;
    // Mixes one-, two- and four-byte characters, so a cap counted in bytes would give fewer UTF-16
    // units than expected, and emoji in each line make it possible for the cap to fall inside a
    // pair.
    for (int line = 0; line < 2000; ++line)
        large += u"line "_s + QString::number(line) + u" \u05E9\u05DC\u05D5\u05DD \U0001F600\n"_s;
    show(large);
    view.setselection(0, view.buffer().size());
    sent.clear();
    QTest::keyClick(&view, Qt::Key_Delete);
    const Sent *event = find(QAccessible::TextRemoved);
    QVERIFY(event);
    QCOMPARE(event->position, 0);
    QVERIFY(event->removed.size() <= TextViewAccessible::eventtext);
    // One unit less is allowed because a cut that would split a surrogate pair has to stop before
    // it.
    QVERIFY(event->removed.size() >= TextViewAccessible::eventtext - 1);
    QVERIFY(large.startsWith(event->removed));
}

// The | marks the caret and the ^ the anchor of a selection; parse() takes them out before the
// text is shown. In "a^b\ncd|e" the selection runs from 1 to 5, the line break counted as one
// unit.
void tst_TextViewAccessible::screenReadersGetTheTextShown_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QKeySequence>("keys");  // pressed before the interface is asked
    QTest::newRow("empty") << u"|"_s << QKeySequence();
    QTest::newRow("one line, caret inside") << u"hel|lo"_s << QKeySequence();
    QTest::newRow("a line break counts as one UTF-16 unit") << u"ab\nc|d\n"_s << QKeySequence();
    QTest::newRow("caret after a line break") << u"ab\n|cd"_s << QKeySequence();
    QTest::newRow("astral characters count as two UTF-16 units") << u"😀a😀|b"_s << QKeySequence();
    QTest::newRow("no-break space and U+2028 as they are") << u"a\u00A0b\u2028c|"_s << QKeySequence();
    QTest::newRow("right-to-left text") << u"abc שלום| def"_s << QKeySequence();
    QTest::newRow("selection across a line break") << u"a^b\ncd|e"_s << QKeySequence();
    // A sequence of two keys, pressed one after the other: x and then Return turn "abc" into
    // "abx", a break and "c", with the caret at 4.
    QTest::newRow("after typing") << u"ab|c"_s << QKeySequence(Qt::Key_X, Qt::Key_Return);
    QTest::newRow("after moving by keys") << u"|abc\ndef"_s << QKeySequence(Qt::Key_Down, Qt::Key_End);
}

void tst_TextViewAccessible::screenReadersGetTheTextShown()
{
    QFETCH(QString, start);
    QFETCH(QKeySequence, keys);
    const Marked marked = parse(start);
    show(marked.text);
    // The view takes its positions in bytes, so the marked positions are converted first. Two
    // emoji and an a before the caret are nine bytes but five UTF-16 units.
    view.setselection(bytesbefore(marked.text, marked.anchor), bytesbefore(marked.text, marked.caret));
    QTest::keySequence(&view, keys);

    // The expected values are read from the view after the keys, not from the marked text, because
    // some rows edit it. The test thus compares the interface with the view's own state.
    const QString shown = QString::fromUtf8(view.buffer().utf8());
    const int caret = int(view.buffer().toutf16(view.caret()));
    const int anchor = int(view.buffer().toutf16(view.anchor()));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(accessible);
    QAccessibleTextInterface *text = accessible->textInterface();
    QVERIFY(text);
    QCOMPARE(text->characterCount(), shown.size());
    QCOMPARE(text->text(0, text->characterCount()), shown);
    QCOMPARE(text->cursorPosition(), caret);
    // The anchor may lie behind the caret, while a selection is reported with its start first, so
    // the two are put in order.
    const int from = std::min(anchor, caret);
    const int to = std::max(anchor, caret);
    // An empty range counts as no selection, so equal anchor and caret must give 0.
    QCOMPARE(text->selectionCount(), from == to ? 0 : 1);
    if (from != to) {
        int selectionstart = -1;
        int selectionend = -1;
        text->selection(0, &selectionstart, &selectionend);
        QCOMPARE(selectionstart, from);
        QCOMPARE(selectionend, to);
    }
}

QTEST_MAIN(tst_TextViewAccessible)
#include "tst_textviewaccessible.moc"
