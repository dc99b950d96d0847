// The caret's moves over a layout engine and a text, with no widget: a row gives a text with the
// caret ("|") and the move, and where the caret must land; a word under the caret comes back as a
// selection ("^" to "|").
#include "document/textbuffer.h"
#include "markedtext.h"
#include "view/caretmoves.h"

#include <QGuiApplication>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Right, Left, WordRight and WordLeft go by what shows on screen, while Next, Previous, NextWord
// and PreviousWord go by the order of the text; the two kinds part ways in right-to-left lines. A
// value added here needs its own case in moved(), or its rows get an empty result and fail.
enum class Move {
    Right,
    Left,
    WordRight,
    WordLeft,
    Next,
    Previous,
    NextWord,
    PreviousWord,
    RowStart,
    RowEnd,
    Down,
    Up,
    WordAt
};

// A text laid out in one wide row per line, as a view of that size shows it.
struct Laidout
{
    explicit Laidout(const QString &text)
        : buffer(text.toUtf8())
    {
        engine.setfont(QFont());
        engine.newtext(&buffer);
        // Wide enough that the short texts of the rows do not wrap, so a row on screen is a whole
        // line, as the row start and row end tests expect.
        engine.setsize(800, 400);
    }

    // Declared before the engine, so that it is built first and destroyed last: the engine is
    // given this member's address.
    TextBuffer buffer;
    LayoutEngine engine;
};

// Where the move takes the caret, marked in the text; for WordAt the word, selected.
QString moved(const Marked &start, Move move)
{
    Laidout laidout(start.text);
    const CaretMoves moves(laidout.engine, laidout.buffer);
    const QByteArray bytes = start.text.toUtf8();
    // The rows count UTF-16 units, the moves count bytes. In "a😀|b" the caret is at unit 3 but
    // byte 5; Left returns byte 1, which is unit 1 again, giving "a|😀b".
    const qsizetype from = bytesbefore(start.text, start.caret);
    // The result goes back to units before it is marked. A move that stopped between a letter and
    // its combining mark would put "|" there, and the comparison would fail.
    const auto marked = [&bytes, &start](qsizetype anchor, qsizetype caret) {
        return mark(start.text, utf16before(bytes, anchor), utf16before(bytes, caret));
    };
    const auto at = [&marked](qsizetype caret) { return marked(caret, caret); };
    switch (move) {
    case Move::Right: return at(moves.visual(from, true));
    case Move::Left: return at(moves.visual(from, false));
    case Move::WordRight: return at(moves.word(from, true));
    case Move::WordLeft: return at(moves.word(from, false));
    case Move::Next: return at(moves.next(from, QTextLayout::SkipCharacters));
    case Move::Previous: return at(moves.previous(from, QTextLayout::SkipCharacters));
    case Move::NextWord: return at(moves.next(from, QTextLayout::SkipWords));
    case Move::PreviousWord: return at(moves.previous(from, QTextLayout::SkipWords));
    case Move::RowStart: return at(moves.row(from).first);
    case Move::RowEnd: return at(moves.rowend(from));
    // The caret's own x is the column to keep, measured afresh for this one move; no column is
    // remembered from an earlier one.
    case Move::Down: return at(moves.vertical(from, 1, moves.x(from)));
    case Move::Up: return at(moves.vertical(from, -1, moves.x(from)));
    // The word's start becomes the anchor and its end the caret, hence "^" before "|" in the
    // expected texts.
    case Move::WordAt: {
        const std::pair<qsizetype, qsizetype> word = moves.wordat(from);
        return marked(word.first, word.second);
    }
    }
    // Reached by no value of the enum, as every case returns. The empty text cannot equal an
    // expected one, which has at least its "|".
    return {};
}

}  // namespace

// Lets a Move be stored in a test's data column. It has to stand outside the unnamed namespace,
// since the macro specializes a Qt template.
Q_DECLARE_METATYPE(Move)

class tst_CaretMoves : public QObject
{
    Q_OBJECT

private slots:
    void movesLandBetweenClusters_data();
    void movesLandBetweenClusters();
    void rightToLeftLinesMoveAsTheyShow_data();
    void rightToLeftLinesMoveAsTheyShow();
    void rowsAndLines_data();
    void rowsAndLines();
    void wordUnderTheCaret_data();
    void wordUnderTheCaret();
};

namespace {

// The names and types here must agree with the QFETCH lines in check(), and their order with the
// values row() streams in.
void columns()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<Move>("move");
    QTest::addColumn<QString>("end");
}

void row(const char *name, const QString &start, Move move, const QString &end)
{
    QTest::newRow(name) << start << move << end;
}

// Compares whole marked texts, so a wrong anchor shows as well as a wrong caret. A failed QCOMPARE
// returns from this helper alone, so a test should do nothing after calling it.
void check()
{
    QFETCH(QString, start);
    QFETCH(Move, move);
    QFETCH(QString, end);
    QCOMPARE(moved(parse(start), move), end);
}

}  // namespace

void tst_CaretMoves::movesLandBetweenClusters_data()
{
    columns();
    row("Right over a letter", u"a|bc"_s, Move::Right, u"ab|c"_s);
    row("Left over a letter", u"ab|c"_s, Move::Left, u"a|bc"_s);
    row("Right over an astral character", u"a|😀b"_s, Move::Right, u"a😀|b"_s);
    row("Left over an astral character", u"a😀|b"_s, Move::Left, u"a|😀b"_s);
    row("Right over a combining sequence", u"a|e\u0301b"_s, Move::Right, u"ae\u0301|b"_s);
    row("Left over a combining sequence", u"ae\u0301|b"_s, Move::Left, u"a|e\u0301b"_s);
    // The flag is two code points of four bytes each: the caret must go from byte 1 to byte 9 in
    // one step, not stop at 5.
    row("Right over a flag of two regional indicators", u"a|🇫🇷b"_s, Move::Right, u"a🇫🇷|b"_s);
    row("next over a combining sequence", u"a|e\u0301b"_s, Move::Next, u"ae\u0301|b"_s);
    row("previous over an astral character", u"a😀|b"_s, Move::Previous, u"a|😀b"_s);
    row("Right at a line's end goes to the next line", u"ab|\ncd"_s, Move::Right, u"ab\n|cd"_s);
    row("Left at a line's start goes to the line before", u"ab\n|cd"_s, Move::Left, u"ab|\ncd"_s);
    row("next at a line's end goes to the next line", u"ab|\ncd"_s, Move::Next, u"ab\n|cd"_s);
    row("previous at a line's start goes to the line before", u"ab\n|cd"_s, Move::Previous, u"ab|\ncd"_s);
    row("Right at the end stays", u"ab|"_s, Move::Right, u"ab|"_s);
    row("Left at the start stays", u"|ab"_s, Move::Left, u"|ab"_s);
    // The move passes the space too and lands on the next word's first letter, not at the end of
    // "one".
    row("word right goes to the next word", u"o|ne two"_s, Move::WordRight, u"one |two"_s);
    row("word left goes to the word's start", u"one tw|o three"_s, Move::WordLeft, u"one |two three"_s);
    row("word left goes to the word before", u"one |two"_s, Move::WordLeft, u"|one two"_s);
    row("next word from inside a word", u"o|ne two"_s, Move::NextWord, u"one |two"_s);
    row("previous word from inside a word", u"one tw|o"_s, Move::PreviousWord, u"one |two"_s);
}

void tst_CaretMoves::movesLandBetweenClusters()
{
    check();
}

// Hebrew "alef bet gimel" and "shalom olam": in a right-to-left line the arrows point back in the text.
void tst_CaretMoves::rightToLeftLinesMoveAsTheyShow_data()
{
    columns();
    const QString alefbet = u"\u05D0\u05D1\u05D2"_s;
    // The caret after the last letter shows at the left edge of the line, so Right takes it from
    // byte 6 to byte 4, each of these letters being two bytes.
    row("Right goes back in the text", alefbet + u"|"_s, Move::Right, u"\u05D0\u05D1|\u05D2"_s);
    row("Left goes on in the text", u"|"_s + alefbet, Move::Left, u"\u05D0|\u05D1\u05D2"_s);
    row("word left goes on to the next word", u"|\u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD"_s, Move::WordLeft,
        u"\u05E9\u05DC\u05D5\u05DD |\u05E2\u05D5\u05DC\u05DD"_s);
}

void tst_CaretMoves::rightToLeftLinesMoveAsTheyShow()
{
    check();
}

void tst_CaretMoves::rowsAndLines_data()
{
    columns();
    row("row start", u"ab\ncd|e\nf"_s, Move::RowStart, u"ab\n|cde\nf"_s);
    row("row end", u"ab\nc|de\nf"_s, Move::RowEnd, u"ab\ncde|\nf"_s);
    row("row end of the last line", u"a|bc"_s, Move::RowEnd, u"abc|"_s);
    // The column is a distance in x, not a count of letters: the caret lands after "d" because "a"
    // is about as wide.
    row("down keeps the column", u"a|bc\ndef"_s, Move::Down, u"abc\nd|ef"_s);
    row("up keeps the column", u"abc\nde|f"_s, Move::Up, u"ab|c\ndef"_s);
    row("down onto a shorter line goes to its end", u"abc|\nd"_s, Move::Down, u"abc\nd|"_s);
    row("down from the last row goes to the end", u"a|bc"_s, Move::Down, u"abc|"_s);
    row("up from the first row goes to the start", u"ab|c"_s, Move::Up, u"|abc"_s);
}

void tst_CaretMoves::rowsAndLines()
{
    check();
}

void tst_CaretMoves::wordUnderTheCaret_data()
{
    columns();
    row("inside a word", u"one t|wo three"_s, Move::WordAt, u"one ^two| three"_s);
    // Between a word and a space the word is taken, not the space.
    row("at a word's end, that word", u"one two| three"_s, Move::WordAt, u"one ^two| three"_s);
    row("at a word's start", u"one |two three"_s, Move::WordAt, u"one ^two| three"_s);
    row("a run of punctuation", u"a.|..b"_s, Move::WordAt, u"a^...|b"_s);
    // The mark belongs to the word, which ends at byte 5, after the two bytes of the mark, and so
    // at unit 4.
    row("a word ending in a combining mark", u"ab|e\u0301 c"_s, Move::WordAt, u"^abe\u0301| c"_s);
}

void tst_CaretMoves::wordUnderTheCaret()
{
    check();
}

// Creates the application object before the tests run; fonts and text layout need one.
QTEST_MAIN(tst_CaretMoves)
#include "tst_caretmoves.moc"
