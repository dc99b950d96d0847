// The layout of a text on screen, apart from any widget: which rows the text wraps into at a width
// and font, the cache of laid-out pieces, and where the view's top row is and how far down the
// text that is in rows, which the scroll bar shows.
//
// Only a piece of text at a time is laid out: a line, or a piece of a very long one (see
// ScrollUnits). A piece of a long line shows the rows that one layout of the whole line would have:
// greedy wrapping depends only on where a row starts, so the rows laid out from a piece's cut run on
// past the next cut until they meet a row start of the next piece laid out from its own cut, and
// the next piece shows its rows from that junction. Where they do not meet within about 160 rows
// (or before the next piece ends), the next piece goes on with the rows from before, from their
// first row start past its cut, and so do the pieces after it until rows meet again, which a
// chain of at most about 32 pieces ends with a forced break at a cut; in a run of one repeated
// character the row starts follow by arithmetic. A junction depends only on the text of the few
// pieces before it, so the rows are the same whatever order the pieces are laid out in.
//
// Each cause of change has one entry point (a new text, an edit, a width, a font, a preedit, a
// viewport height), and nothing else drops layouts; an edit keeps the layouts of the pieces whose
// text it left alone. References to layouts stay valid until the next change or trim(), which keeps
// the cache within its budget in bytes.
//
// Scrolling counts screen rows. Rows around the top are exact: scrolling by rows moves the value
// by the rows moved. Further away they are estimated from the bytes and the font's average
// character width, and a jump (the thumb dragged, the caret sent far) places the value by that
// estimate. Positions are 64-bit, so a document of billions of rows still scrolls.
#pragma once

#include "view/scrollunits.h"

#include <QFont>
#include <QTextLayout>

#include <map>
#include <memory>

class TextBuffer;
struct TextChange;

class LayoutEngine
{
public:
    using Unit = ScrollUnits::Unit;

    // One unit laid out at the engine's width; positions inside it are UTF-16 indexes of its text.
    struct Layout
    {
        qsizetype start = 0;  // bytes [start, end) of the text
        qsizetype end = 0;
        QString string;  // as shown: control characters as their pictures, one UTF-16 unit each
        QTextLayout layout;
        qreal height = 0;
        std::vector<qsizetype> byteoffsets;  // byte offset from start of each UTF-16 index; empty when all ASCII
        qsizetype cost = 0;  // bytes held, estimated
        quint64 used = 0;
        bool righttoleft = false;

        int index(qsizetype offset) const;  // UTF-16 index of a byte offset in [start, end]
        qsizetype offset(int index) const;  // byte offset of a UTF-16 index
    };

    // A screen row: the index of a line of a unit's layout.
    struct Row
    {
        Unit unit;
        int textline = 0;  // which QTextLine of the unit's layout
        friend bool operator==(const Row &, const Row &) = default;
        friend auto operator<=>(const Row &, const Row &) = default;
    };

    static constexpr qsizetype budget = 48 * 1024 * 1024;

    // Whether index lies between two grapheme clusters of the layout's text. Qt's logical steps
    // keep to clusters, but its visual ones (leftCursorPosition, rightCursorPosition, xToCursor)
    // can stop inside one that begins with a prepended character, such as U+0600 and a space.
    static bool atclusterboundary(const QTextLayout &layout, int index);
    // The cluster boundary of a row nearest to x.
    static int cursorat(const QTextLayout &layout, const QTextLine &line, qreal x);

    LayoutEngine();

    // The causes of change.
    void newtext(const TextBuffer *text);  // a new text: the top goes to the start
    void edited(const TextChange &change);
    void setsize(qreal width, qreal height);  // keeps the first byte shown on screen
    void setfont(const QFont &font);
    // Text being composed by an input method, shown at offset with its formats; empty: none.
    void setpreedit(qsizetype offset, const QString &text, const QList<QTextLayout::FormatRange> &formats);

    bool haspreedit() const { return !preedit.isEmpty(); }

    const Layout &layout(Unit unit);
    // Whether the piece's last row ends before greedy wrapping over the whole line would end it: a
    // forced row break.
    bool breaksearly(Unit unit);
    Unit unitat(qsizetype offset);
    qsizetype segments(qsizetype line) const { return units.segments(line); }
    Row rowat(qsizetype offset);
    QTextLine line(Row row) { return layout(row.unit).layout.lineAt(row.textline); }
    bool nextrow(Row &row);
    bool previousrow(Row &row);
    Row firstrow() const { return {}; }
    Row lastrow();
    // Drops the least recently used layouts beyond the budget; call between events only.
    void trim();

    // Scrolling. The value runs from 0 (the first row at the top) to maximum() (the last row at
    // the bottom).
    Row top() const { return toprow; }
    qint64 value() const { return scrolled; }
    qint64 maximum();
    int pagerows() const;
    void scrollrows(qint64 rows);
    void scrollto(qint64 value);
    void ensurevisible(qsizetype offset);

    // Geometry with y = 0 at the top of the top row.
    QRectF caretrect(qsizetype offset);  // empty when not on screen
    qsizetype offsetat(QPointF point);  // the nearest position
    qreal rowheight() const;

private:
    // A junction: where a piece of a long line starts to show its rows, and the bytes it depends on.
    struct Junction
    {
        qsizetype at = -1;  // not known yet: only the natural part is
        qsizetype naturalat = -1;  // where the rows from the cut before would have it
        qsizetype from = 0;
        qsizetype to = 0;
        qsizetype cut = 0;
        qsizetype previous = 0;  // the cut before
        bool righttoleft = false;
        bool natural = false;  // the rows from the cut before met the rows from this cut
        bool met = false;  // the rows of the piece before met them
    };

    void build(Layout &piece, Unit unit, qsizetype from, qsizetype to, bool sample);
    QTextOption option(bool righttoleft) const;
    std::pair<qsizetype, qsizetype> shownrange(Unit unit);
    qsizetype shownstart(Unit unit);
    Junction junction(Unit unit);
    Junction runjunction(Unit unit, char32_t run);
    Junction natural(Unit unit);
    bool restarts(Unit piece);
    qsizetype dependsfrom(Unit unit);
    bool goeson(Unit piece);
    bool inchain(Unit piece);
    bool carried(Unit piece);
    std::pair<qsizetype, bool> rowsmeet(qsizetype start, qsizetype cut, qsizetype until, bool righttoleft);
    qsizetype runrow(char32_t run);
    bool endsearly(qsizetype rowstart, qsizetype end, qsizetype lineend, bool righttoleft) const;
    qsizetype window() const;
    void follow(const TextChange &change);
    qreal ytop(Row row);  // of a row at or below the top, from the top row's; beyond the view: its height
    Row toplimit();
    bool nearend(Row row) const;
    bool atlimit(Row row);
    qint64 estimate(Unit unit) const;  // rows before unit
    qint64 estimate(Row row) const { return estimate(row.unit) + row.textline; }
    void calibrate();
    void settop(Row row);
    void placevalue(qint64 moved);
    qint64 rowsbetween(Row from, Row to, qint64 limit);
    void forgetall();

    const TextBuffer *buffer = nullptr;
    ScrollUnits units;
    std::map<Unit, std::unique_ptr<Layout>> layouts;
    std::map<Unit, Junction> junctions;
    std::map<char32_t, qsizetype> runrows;  // characters a row holds in a run of one
    qsizetype held = 0;
    quint64 clock = 0;

    QFont textfont;
    qreal tabwidth = 0;
    qreal width = 1;
    qreal viewheight = 1;

    QString preedit;
    qsizetype preeditat = 0;
    QList<QTextLayout::FormatRange> preeditformats;

    Row toprow;
    Row lowest;
    bool lowestknown = false;
    qint64 scrolled = 0;
    double extrarows = 0;  // estimated rows beyond one per unit, per byte
};
