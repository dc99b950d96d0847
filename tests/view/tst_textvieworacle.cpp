// The text view against QPlainTextEdit: the same real key presses and clicks go to both, at random,
// with the same font, width and text, and after every step both must hold the same text, caret and
// selection, and a key or click that moves the caret must not leave it inside a cluster (even where
// QPlainTextEdit leaves it there). QPlainTextEdit is the reference for what a Qt text field does. Where the
// view answers differently on purpose, a row of deliberateDifferences says so and why, and the
// random steps leave out exactly that case.
//
// A few seeds run in the suite. By hand, with QT_QPA_PLATFORM=offscreen from the repository root:
//   ORACLE_SEEDS=1-200 ORACLE_STEPS=500 ORACLE_ALL=1 build/tests/view/tst_textvieworacle randomStepsAgree
// ORACLE_ALL goes on past a difference (from a new start text) and lists every kind met, each with
// the shortest steps found that still show it; without it a seed stops at its first difference.
// ORACLE_REPLAY shows a repro step by step (see replayByHand).
#include "document/utf8.h"
#include "view/textview.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>
#include <QTextBlock>
#include <QTextBoundaryFinder>

#include <map>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Everything the test asks of the view, in one place: the text and the caret and anchor as UTF-16
// offsets with one unit per line break, which is how QTextCursor counts.
struct Ours
{
    TextView widget;

    QString text() const { return utf16of(widget.buffer().utf8()); }
    int caret() const { return int(widget.buffer().toutf16(widget.caret())); }
    int anchor() const { return int(widget.buffer().toutf16(widget.anchor())); }
    void settext(const QString &text) { widget.setbuffer(TextBuffer(text.toUtf8())); }
    QRectF caretrect(int offset) const
    {
        return const_cast<TextView &>(widget).caretrect(widget.buffer().fromutf16(offset));
    }
};

// The same questions of QPlainTextEdit. The raw text keeps what toPlainText() would change (a no-break
// space, a line separator); only the paragraph separator between blocks is a line break.
struct Oracle
{
    QPlainTextEdit widget;

    QString text() const
    {
        QString raw = widget.document()->toRawText();
        raw.replace(QChar::ParagraphSeparator, u'\n');
        return raw;
    }
    int caret() const { return widget.textCursor().position(); }
    int anchor() const { return widget.textCursor().anchor(); }
    void settext(const QString &text) { widget.setPlainText(text); }
    QRectF caretrect(int offset) const
    {
        QTextCursor cursor(widget.document());
        cursor.setPosition(offset);
        return widget.cursorRect(cursor);
    }

    // A screen line: a line of a block's layout.
    struct Row
    {
        QTextBlock block;
        int line = 0;
    };

    Row rowat(int offset) const
    {
        const QTextBlock block = widget.document()->findBlock(offset);
        layout(block);
        const QTextLine line = block.layout()->lineForTextPosition(offset - block.position());
        return {block, line.isValid() ? line.lineNumber() : 0};
    }

    // The row rows below (above, when negative); false when the text ends first.
    bool move(Row &row, int rows) const
    {
        for (; rows > 0; --rows) {
            if (row.line + 1 < row.block.layout()->lineCount()) {
                ++row.line;
            } else if (row.block.next().isValid()) {
                row = {row.block.next(), 0};
                layout(row.block);
            } else {
                return false;
            }
        }
        for (; rows < 0; ++rows) {
            if (row.line > 0) {
                --row.line;
            } else if (row.block.previous().isValid()) {
                row.block = row.block.previous();
                layout(row.block);
                row.line = row.block.layout()->lineCount() - 1;
            } else {
                return false;
            }
        }
        return true;
    }

private:
    void layout(const QTextBlock &block) const
    {
        static_cast<QPlainTextDocumentLayout *>(widget.document()->documentLayout())->ensureBlockLayout(block);
    }
};

// A code point at a time: printable ASCII as it is, everything else as \u{hex}.
QString escaped(const QString &text)
{
    QString shown;
    for (const char32_t c : text.toUcs4()) {
        if (c == '\n')
            shown += u"\\n"_s;
        else if (c == '\\')
            shown += u"\\\\"_s;
        else if (c >= 0x20 && c < 0x7F)
            shown += QChar(c);
        else
            shown += u"\\u{%1}"_s.arg(uint(c), 0, 16);
    }
    return shown;
}

// One thing a user does, written as a word so that a run can be printed and typed in again:
//   Ctrl+Shift+Left   a key with its modifiers, as QKeySequence writes it
//   tap:Shift         a modifier pressed and released alone
//   type:a            a key that types printable ASCII; type:U+05E9,U+05DC for anything else
//   click:40,12       a left click at that point of the viewport; Shift+click:40,12 extends
//   doubleclick:40,12 a double click there, which selects the word under it
struct Step
{
    enum Kind { Key, Tap, Type, Click, DoubleClick } kind = Key;
    QKeyCombination key;
    QString text;
    QPoint point;

    QString word() const
    {
        switch (kind) {
        case Key: return QKeySequence(key).toString(QKeySequence::PortableText);
        case Tap: return u"tap:"_s + QKeySequence(key.key()).toString(QKeySequence::PortableText);
        case Type: {
            if (text.size() == 1 && text[0] > u' ' && text[0] < QChar(0x7F) && text[0] != u',')
                return u"type:"_s + text;
            QStringList points;
            for (const char32_t c : text.toUcs4())
                points += u"U+%1"_s.arg(uint(c), 4, 16, QChar(u'0')).toUpper();
            return u"type:"_s + points.join(u',');
        }
        case Click:
            return (key.keyboardModifiers() & Qt::ShiftModifier ? u"Shift+click:%1,%2"_s : u"click:%1,%2"_s)
                .arg(point.x())
                .arg(point.y());
        case DoubleClick: return u"doubleclick:%1,%2"_s.arg(point.x()).arg(point.y());
        }
        return {};
    }

    static Step parse(const QString &word)
    {
        Step step;
        if (word.startsWith(u"tap:"_s)) {
            step.kind = Tap;
            step.key = QKeySequence::fromString(word.mid(4), QKeySequence::PortableText)[0];
        } else if (word.startsWith(u"type:"_s)) {
            step.kind = Type;
            const QString rest = word.mid(5);
            if (rest.size() > 2 && rest.startsWith(u"U+"_s)) {
                for (const QString &point : rest.split(u','))
                    step.text += QString::fromUcs4(std::array{char32_t(point.mid(2).toUInt(nullptr, 16))}.data(), 1);
            } else {
                step.text = rest;
            }
        } else if (word.startsWith(u"click:"_s) || word.startsWith(u"Shift+click:"_s)
                   || word.startsWith(u"doubleclick:"_s)) {
            step.kind = word.startsWith(u"double"_s) ? DoubleClick : Click;
            if (word.startsWith(u"Shift"_s))
                step.key = QKeyCombination(Qt::ShiftModifier, Qt::Key_unknown);
            const QStringList xy = word.section(u':', 1).split(u',');
            step.point = QPoint(xy.value(0).toInt(), xy.value(1).toInt());
        } else {
            step.key = QKeySequence::fromString(word, QKeySequence::PortableText)[0];
            if (step.key.key() == Qt::Key_unknown)
                qFatal("not a key: %s", qPrintable(word));
        }
        return step;
    }
};

QList<Step> script(const QString &words)
{
    QList<Step> steps;
    for (const QString &word : words.split(u' ', Qt::SkipEmptyParts))
        steps += Step::parse(word);
    return steps;
}

QString words(const QList<Step> &steps)
{
    QStringList all;
    for (const Step &step : steps)
        all += step.word();
    return all.join(u' ');
}

// The key code a keyboard would send with a typed character: its upper case for one code point.
Qt::Key keyfor(const QString &text)
{
    const QList<uint> points = text.toUcs4();
    if (points.size() != 1)
        return Qt::Key_unknown;
    return Qt::Key(QChar::toUpper(points[0]));
}

void send(QWidget *widget, QWidget *viewport, const Step &step, QPoint shift = {})
{
    switch (step.kind) {
    case Step::Key: QTest::keyClick(widget, step.key.key(), step.key.keyboardModifiers()); break;
    case Step::Tap: QTest::keyClick(widget, step.key.key()); break;
    case Step::Type: QTest::sendKeyEvent(QTest::Click, widget, keyfor(step.text), step.text, Qt::NoModifier); break;
    case Step::Click:
        QTest::mouseClick(viewport, Qt::LeftButton, step.key.keyboardModifiers(), step.point + shift);
        break;
    case Step::DoubleClick: QTest::mouseDClick(viewport, Qt::LeftButton, {}, step.point + shift); break;
    }
}

// What a widget holds after a step.
struct State
{
    QString text;
    int caret = 0;
    int anchor = 0;
    friend bool operator==(const State &, const State &) = default;

    QString shown() const { return u"caret %1, anchor %2, text \"%3\""_s.arg(caret).arg(anchor).arg(escaped(text)); }
};

// What kind of character a key typed, for telling differences apart.
QString typedkind(const QString &text)
{
    const char32_t first = text.toUcs4().value(0);
    switch (QChar::category(first)) {
    case QChar::Other_Format: return u"format character"_s;
    case QChar::Other_PrivateUse: return u"private use character"_s;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing: return u"combining mark"_s;
    case QChar::Separator_Space: return u"space"_s;
    default: break;
    }
    if (QChar::direction(first) == QChar::DirR || QChar::direction(first) == QChar::DirAL)
        return u"right-to-left letter"_s;
    return first > 0xFFFF ? u"astral character"_s : u"character"_s;
}

bool onclusterboundary(const QString &text, int offset)
{
    if (offset <= 0 || offset >= text.size())
        return true;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(offset);
    return clusters.isAtBoundary();
}

// Whether ours is an edge of the cluster that theirs lies inside: where QPlainTextEdit stops inside
// a cluster (after U+0600, or a space followed by a combining mark or a joiner), the view stops at
// the cluster's edge, on purpose.
bool atedgeofclusterof(const QString &text, int ours, int theirs)
{
    if (onclusterboundary(text, theirs))
        return false;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(theirs);
    const int before = int(clusters.toPreviousBoundary());
    clusters.setPosition(theirs);
    const int after = int(clusters.toNextBoundary());
    return ours == before || ours == after;
}

// What is wrong after a step, empty when nothing: where the view and the oracle differ, and a caret
// that a key or click which only moves it leaves inside a cluster, at a place it was not before
// (typing may leave it there, as when a prepended mark goes before a letter). The kind of step
// comes first, to tell differences apart.
QString verdict(const Step &step, const State &before, const State &ours, const State &oracle)
{
    QStringList what;
    static const QList<Qt::Key> moves = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                                         Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
    const bool clicked = step.kind == Step::Click || step.kind == Step::DoubleClick;
    const bool moving = clicked || (step.kind == Step::Key && moves.contains(step.key.key()));
    const auto differ = [&](int view, int qt) {
        return view != qt && !(moving && ours.text == oracle.text && atedgeofclusterof(ours.text, view, qt));
    };
    if (ours.text != oracle.text)
        what += u"text"_s;
    if (differ(ours.caret, oracle.caret))
        what += u"caret"_s;
    if (differ(ours.anchor, oracle.anchor))
        what += u"anchor"_s;
    const bool newplace = ours.caret != before.caret && ours.caret != before.anchor;
    if (moving && newplace && !onclusterboundary(ours.text, ours.caret))
        what += u"caret inside a cluster"_s;
    if (what.isEmpty())
        return {};
    QString kind;
    switch (step.kind) {
    case Step::Key: kind = step.word(); break;
    case Step::Tap: kind = u"tap"_s; break;
    case Step::Type: kind = u"type "_s + typedkind(step.text); break;
    case Step::Click:
    case Step::DoubleClick: kind = step.word().section(u':', 0, 0); break;
    }
    return kind + u": "_s + what.join(u", "_s);
}

// The two widgets side by side in one window, alike in all that lays out text: font, viewport,
// wrapping, tab stops, margin; no frame and no scroll bar to take width from either viewport.
class Bench
{
public:
    static constexpr QSize viewsize{320, 200};
    static constexpr int margin = 4;  // around the text in the view, and so in the oracle

    // Both widgets new, with nothing of an earlier run (QPlainTextEdit keeps its scroll position,
    // to the pixel, across setPlainText), showing text with the caret at its start.
    Bench(const QFont &font, const QString &text)
    {
        ours.widget.setParent(&window);
        oracle.widget.setParent(&window);
        for (QAbstractScrollArea *area :
             {static_cast<QAbstractScrollArea *>(&ours.widget), static_cast<QAbstractScrollArea *>(&oracle.widget)}) {
            area->setFont(font);
            area->setFrameShape(QFrame::NoFrame);
            area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        oracle.widget.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        oracle.widget.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        oracle.widget.setTabStopDistance(8 * QFontMetricsF(font).horizontalAdvance(u' '));
        oracle.widget.document()->setDocumentMargin(margin);
        ours.widget.setGeometry(QRect(QPoint(0, 0), viewsize));
        oracle.widget.setGeometry(QRect(QPoint(viewsize.width() + 20, 0), viewsize));
        window.resize(2 * viewsize.width() + 20, viewsize.height());
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qFatal("the window was never shown");
        ours.settext(text);
        oracle.settext(text);
    }

    // Takes a step on both: what is then wrong, empty when nothing.
    QString take(const Step &step)
    {
        const Vertical move = step.kind == Step::Key ? vertical(step.key) : Vertical::None;
        const State ourbefore = oursnow();
        const State oraclebefore = oraclenow();
        deliver(step);
        // Any other step that moves the caret or changes the text sets the column anew in both.
        if (move == Vertical::PastTheEnd)
            columnsapart = true;
        else if (move == Vertical::None && oraclenow() != oraclebefore)
            columnsapart = false;
        const QString wrong = verdict(step, ourbefore, oursnow(), oraclenow());
        // Where the view stopped at the edge of the cluster that QPlainTextEdit stopped inside, the
        // oracle goes on from the view's place, so that later steps compare like with like.
        const State now = oursnow();
        if (wrong.isEmpty() && now != oraclenow()) {
            QTextCursor cursor = oracle.widget.textCursor();
            cursor.setPosition(now.anchor);
            cursor.setPosition(now.caret, QTextCursor::KeepAnchor);
            oracle.widget.setTextCursor(cursor);
        }
        return wrong;
    }

    void deliver(const Step &step)
    {
        const QPoint shift = oracleshift();
        send(&ours.widget, ours.widget.viewport(), step);
        // A page is as many rows as fit between the margins at the font's line spacing: in the
        // oracle, which pages by the viewport's height in pixels, that many Up or Down keys.
        const Qt::Key key = step.key.key();
        if (step.kind == Step::Key && (key == Qt::Key_PageUp || key == Qt::Key_PageDown)) {
            Step row;
            row.key = QKeyCombination(step.key.keyboardModifiers(), key == Qt::Key_PageUp ? Qt::Key_Up : Qt::Key_Down);
            for (int rows = 0; rows < pagerows(); ++rows)
                send(&oracle.widget, oracle.widget.viewport(), row);
            return;
        }
        send(&oracle.widget, oracle.widget.viewport(), step, shift);
    }

    int pagerows() const
    {
        return std::max(1, (viewsize.height() - 2 * margin) / QFontMetrics(ours.widget.font()).lineSpacing());
    }

    // The two scroll differently: the view by whole rows, keeping its top margin clear of a row
    // scrolled above it, QPlainTextEdit to the pixel. So a click goes to the point of the same row
    // in the oracle, found from where each shows the caret; unscrolled, that is the same point.
    QPoint oracleshift() const
    {
        const int caret = oracle.caret();
        const QRectF ourrow = ours.caretrect(caret);
        if (ourrow.isEmpty())
            return {};
        return QPoint(0, qRound(oracle.caretrect(caret).top() - ourrow.top()));
    }

    // Whether a click at a point of the view means the same in the oracle: it reaches the oracle's
    // viewport, on a row of text, not on a right-to-left one, and not on the pixel at either edge of
    // a row, as QPlainTextEdit may scroll by a fraction of a pixel that its geometry rounds away.
    // Where the view differs on purpose: it aligns right-to-left rows to the right, and a click in
    // its top margin or below the last row goes to that row at the click's x.
    bool clickable(QPoint point) const
    {
        const QPoint there = point + oracleshift();
        if (point.y() < margin || !oracle.widget.viewport()->rect().contains(there))
            return false;
        if (there.y() < oracle.caretrect(0).top() || there.y() >= oracle.caretrect(int(oracle.text().size())).bottom())
            return false;
        const QTextCursor hit = oracle.widget.cursorForPosition(there);
        const QRectF row = oracle.caretrect(hit.position());
        if (there.y() <= row.top() + 1 || there.y() >= row.bottom() - 1)
            return false;
        return !hit.block().text().isRightToLeft();
    }

    // Whether the paragraph at a point of the view holds text of one direction only: where numbers
    // or letters of the other direction join it, the two find another character under the pointer.
    bool onedirection(QPoint point) const
    {
        const QString text = oracle.widget.cursorForPosition(point + oracleshift()).block().text();
        return std::none_of(text.begin(), text.end(), [](QChar c) {
            const QChar::Direction direction = c.direction();
            return direction == QChar::DirR || direction == QChar::DirAL || direction == QChar::DirAN;
        });
    }

    // How a key moves the caret up or down, seen in the oracle's rows.
    enum class Vertical { None, Within, PastTheEnd, RightToLeft };
    Vertical vertical(QKeyCombination key) const
    {
        int rows = 0;
        if (key.key() == Qt::Key_Up || key.key() == Qt::Key_Down)
            rows = key.key() == Qt::Key_Up ? -1 : 1;
        else if (key.key() == Qt::Key_PageUp || key.key() == Qt::Key_PageDown)
            rows = key.key() == Qt::Key_PageUp ? -pagerows() : pagerows();
        else
            return Vertical::None;
        Oracle::Row row = oracle.rowat(oracle.caret());
        for (int moved = 0; moved < std::abs(rows); ++moved) {
            if (row.block.text().isRightToLeft())
                return Vertical::RightToLeft;
            if (!oracle.move(row, rows > 0 ? 1 : -1))
                return Vertical::PastTheEnd;
        }
        return row.block.text().isRightToLeft() ? Vertical::RightToLeft : Vertical::Within;
    }

    // Whether End means the same to both: on a row that wraps at a space, QPlainTextEdit steps back
    // one code unit before the space, into the cluster when a prepended mark (U+0600) joins it.
    bool endfair() const
    {
        const Oracle::Row row = oracle.rowat(oracle.caret());
        const QTextLine line = row.block.layout()->lineAt(row.line);
        const int end = line.textStart() + line.textLength();
        const QString text = row.block.text();
        if (row.line + 1 == row.block.layout()->lineCount() || end == 0 || !text.at(end - 1).isSpace())
            return true;
        QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
        clusters.setPosition(end - 1);
        return clusters.isAtBoundary();
    }

    // Whether Left or Right means the same to both. The view moves by the text as shown, also
    // through a run of the other direction (QTextLayout's left and right cursor positions);
    // QPlainTextEdit moves to the next or previous position in the order of the paragraph's
    // direction. Where a line changes direction the two part, and only there.
    bool arrowfair(bool right) const
    {
        const QTextBlock block = oracle.rowat(oracle.caret()).block;
        const QTextLayout *layout = block.layout();
        const int at = oracle.caret() - block.position();
        const int shown = right ? layout->rightCursorPosition(at) : layout->leftCursorPosition(at);
        const int ordered = right != block.text().isRightToLeft() ? layout->nextCursorPosition(at)
                                                                  : layout->previousCursorPosition(at);
        return (shown == at ? at : shown) == (ordered == at ? at : ordered);
    }

    // Whether both show the caret at the same x, from where a move up or down takes its column.
    // They may not after edits next to a soft hyphen at the end of a line, which QPlainTextEdit
    // then gives a hyphen's width.
    bool samecolumn() const
    {
        const QRectF ourcaret = ours.caretrect(oracle.caret());
        return ourcaret.isEmpty() || std::abs(ourcaret.x() - oracle.caretrect(oracle.caret()).x()) <= 1;
    }

    // Whether the random steps may take a step now. Where the view differs on purpose: Up on the
    // first row and Down on the last take it to the start or end of the text, and so does a page
    // key with less than a page before either; with Shift, where both go there, the view still
    // keeps the column it had for the next move up or down. On a right-to-left row a move up or
    // down finds its column in the other alignment.
    bool fair(const Step &step) const
    {
        if (step.kind == Step::DoubleClick)
            return clickable(step.point) && onedirection(step.point);
        if (step.kind == Step::Click)
            return clickable(step.point);
        if (step.kind != Step::Key)
            return true;
        if (step.key.key() == Qt::Key_End && !(step.key.keyboardModifiers() & Qt::ControlModifier))
            return endfair();
        if ((step.key.key() == Qt::Key_Left || step.key.key() == Qt::Key_Right)
            && !(step.key.keyboardModifiers() & Qt::ControlModifier))
            return arrowfair(step.key.key() == Qt::Key_Right);
        const bool extend = step.key.keyboardModifiers() & Qt::ShiftModifier;
        switch (vertical(step.key)) {
        case Vertical::None: return true;
        case Vertical::Within: return !columnsapart && samecolumn();
        case Vertical::PastTheEnd: return extend && (step.key.key() == Qt::Key_Up || step.key.key() == Qt::Key_Down);
        case Vertical::RightToLeft: return false;
        }
        return false;
    }

    State oursnow() const { return {ours.text(), ours.caret(), ours.anchor()}; }
    State oraclenow() const { return {oracle.text(), oracle.caret(), oracle.anchor()}; }

    struct Outcome
    {
        qsizetype at = -1;  // the step after which something is wrong, or -1
        QString wrong;
    };
    // Takes steps until something is wrong; -1 also when a step comes where the random steps would
    // not take it.
    Outcome replay(const QList<Step> &steps)
    {
        for (qsizetype at = 0; at < steps.size(); ++at) {
            if (!fair(steps[at]))
                return {};
            const QString wrong = take(steps[at]);
            if (!wrong.isEmpty())
                return {at, wrong};
        }
        return {};
    }

    QWidget window;
    Ours ours;
    Oracle oracle;
    bool columnsapart = false;  // the view keeps a column for Up and Down that the oracle forgot
};

// The texts a run starts from.
const QList<std::pair<const char *, QString>> &starts()
{
    static const QList<std::pair<const char *, QString>> texts = {
        {"empty", QString()},
        {"short lines", u"one\ntwo words\n\nthree\tfour\nend"_s},
        {"prose",
         u"Far out in the uncharted backwaters of the unfashionable end of the western spiral arm "
         "of the Galaxy lies a small unregarded yellow sun. Antidisestablishmentarianismless"
         "ness goes on and on without a space.\nA second paragraph, shorter."_s},
        {"right to left", u"שלום עולם, זו שורה ארוכה בעברית שנמשכת ונמשכת עד שהיא נשברת לשתי שורות\nabc"_s},
        {"mixed scripts", u"abc שלום مرحبا \u0600\u0661\u0662 中文字 かな 😀 e\u0301 👍🏽 end"_s},
        {"many lines",
         [] {
             QString lines;
             for (int line = 1; line <= 40; ++line)
                 lines += u"line %1 of a text longer than the window\n"_s.arg(line);
             return lines;
         }()},
        // Laid out in pieces, which must wrap as QPlainTextEdit wraps the line whole.
        {"a line of 40 KB",
         [] {
             const QStringList words{u"pieces"_s,
                                     u"of"_s,
                                     u"a"_s,
                                     u"long"_s,
                                     u"line"_s,
                                     u"wrap"_s,
                                     u"without"_s,
                                     u"seams"_s,
                                     u"where"_s,
                                     u"their"_s,
                                     u"rows"_s,
                                     u"meet"_s,
                                     u"antidisestablishment"_s};
             QString line;
             for (int word = 0; line.size() < 40'000; word = (word * 7 + 3) % int(words.size()))
                 line += words[word] + u" "_s;
             return line + u"\nend"_s;
         }()},
    };
    return texts;
}

// A start text by its name.
QString named(const char *name)
{
    for (const auto &[called, text] : starts()) {
        if (qstrcmp(called, name) == 0)
            return text;
    }
    qFatal("no start text called %s", name);
}

// A start text by its name, or as it is.
QString startcalled(const QString &text)
{
    for (const auto &[name, start] : starts()) {
        if (start == text)
            return QString::fromLatin1(name);
    }
    return u'"' + escaped(text) + u'"';
}

// The characters typing picks from, one key press each.
const QStringList &typeables()
{
    static const QStringList pool = [] {
        QStringList all;
        for (const QChar c : u"abcdefghijklmnopqrstuvwxyz ABXYZ 0123456789 .,;:!?-'\"()/    "_s)
            all += QString(c);
        all += {u"é"_s, u"ü"_s, u"ñ"_s, u"ç"_s, u"Å"_s, u"ß"_s, u"ø"_s};
        all += {u"\u0301"_s, u"\u0308"_s, u"e\u0301"_s};
        all += {u"ש"_s, u"ל"_s, u"ו"_s, u"ם"_s, u"א"_s, u"م"_s, u"ر"_s, u"ح"_s, u"ب"_s, u"ا"_s, u"ل"_s};
        all += {u"中"_s, u"文"_s, u"字"_s, u"か"_s, u"な"_s, u"한"_s};
        all += {u"😀"_s, u"👍"_s, u"👍🏽"_s, u"🏽"_s, u"👨‍👩‍👧"_s, u"\u200D"_s, u"🇩🇪"_s};
        all += {u"\u200C"_s, u"\u200E"_s, u"\u200F"_s, u"\u2060"_s, u"\u00AD"_s, u"\uE000"_s};
        return all;
    }();
    return pool;
}

// The random walk: which step comes next. Steps where the view differs on purpose are not made.
class Walk
{
public:
    explicit Walk(quint32 seed)
        : random(seed)
    {}

    Step next(Bench &bench)
    {
        Step step;
        if (afterprepended) {
            // A prepended concatenation mark joins the character after it into one cluster.
            afterprepended = false;
            step.kind = Step::Type;
            step.text = QStringList{u" "_s, u"a"_s, u"\u0661"_s, u"\u0645"_s}[random.bounded(4)];
            return step;
        }
        const int roll = int(random.bounded(100));
        if (roll < 38) {
            step.kind = Step::Type;
            step.text = typeables()[random.bounded(int(typeables().size()))];
            if (random.bounded(12) == 0) {
                step.text = u"\u0600"_s;
                afterprepended = true;
            }
        } else if (roll < 84) {
            step.key = randomkey();
            while (!bench.fair(step))
                step.key = randomkey();
        } else if (roll < 90) {
            step.kind = Step::Tap;
            step.key = random.bounded(2) ? Qt::Key_Shift : Qt::Key_Control;
        } else {
            step.kind = random.bounded(5) == 0 ? Step::DoubleClick : Step::Click;
            // After a double click QPlainTextEdit extends a selection by words from then on.
            if (step.kind == Step::Click && random.bounded(4) == 0 && !wordwise)
                step.key = QKeyCombination(Qt::ShiftModifier, Qt::Key_unknown);
            step.point = QPoint(random.bounded(Bench::viewsize.width()), random.bounded(Bench::viewsize.height()));
            // A click where a double click just was is a third click, which QPlainTextEdit takes
            // for the line of its caret, wherever the click is; the view takes the line clicked.
            const bool third
                = wordwise && (step.point - doubleclicked).manhattanLength() < QApplication::startDragDistance();
            if (!bench.fair(step) || third) {
                step.kind = Step::Key;
                step.key = randomkey();
                while (!bench.fair(step))
                    step.key = randomkey();
            }
        }
        if (step.kind == Step::DoubleClick)
            doubleclicked = step.point;
        wordwise = wordwise || step.kind == Step::DoubleClick;
        return step;
    }

    // A new pair of widgets, which no double click has reached.
    void startover() { wordwise = false; }

    QRandomGenerator random;

private:
    bool afterprepended = false;
    bool wordwise = false;  // a double click came
    QPoint doubleclicked;  // where the last double click was

    QKeyCombination randomkey()
    {
        static const QList<Qt::Key> moves = {Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,     Qt::Key_Down,
                                             Qt::Key_Home, Qt::Key_End,   Qt::Key_PageUp, Qt::Key_PageDown};
        static const QList<Qt::Key> edits = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Backspace, Qt::Key_Delete};
        if (random.bounded(3) == 0) {
            const Qt::Key key = edits[random.bounded(int(edits.size()))];
            return QKeyCombination(random.bounded(3) == 0 ? Qt::ControlModifier : Qt::NoModifier, key);
        }
        const Qt::Key key = moves[random.bounded(int(moves.size()))];
        Qt::KeyboardModifiers modifiers;
        if (random.bounded(2))
            modifiers |= Qt::ShiftModifier;
        const bool wordorwhole
            = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Home || key == Qt::Key_End;
        if (wordorwhole && random.bounded(3) == 0)
            modifiers |= Qt::ControlModifier;
        return QKeyCombination(modifiers, key);
    }
};

QList<quint32> seedsfrom(const QString &list)
{
    QList<quint32> seeds;
    for (const QString &part : list.split(u',', Qt::SkipEmptyParts)) {
        const quint32 first = part.section(u'-', 0, 0).toUInt();
        const quint32 last = part.contains(u'-') ? part.section(u'-', 1, 1).toUInt() : first;
        for (quint32 seed = first; seed <= last; ++seed)
            seeds += seed;
    }
    return seeds;
}

QFont fontfor(quint32 seed)
{
    // Every third seed runs in a proportional font, where a space and a letter differ in width.
    return QFont(seed % 3 == 0 ? u"DejaVu Sans"_s : u"DejaVu Sans Mono"_s, 11);
}

// The first difference's steps, cut down while the same kind of difference remains: first the
// steps after it, then chunks of the rest, then the start text for a shorter one.
std::pair<QString, QList<Step>> shrink(const QFont &font, QString start, QList<Step> steps, const QString &signature)
{
    const auto same = [&](const QString &text, const QList<Step> &tried) {
        Bench bench(font, text);
        const Bench::Outcome outcome = bench.replay(tried);
        return outcome.wrong == signature ? outcome.at : -1;
    };
    for (qsizetype chunk = steps.size() / 2; chunk >= 1; chunk /= 2) {
        for (qsizetype from = 0; from < steps.size();) {
            QList<Step> tried = steps;
            tried.remove(from, std::min(chunk, steps.size() - from));
            const qsizetype at = tried.isEmpty() ? -1 : same(start, tried);
            if (at >= 0)
                steps = tried.first(at + 1);
            else
                from += chunk;
        }
    }
    for (const auto &[name, text] : starts()) {
        if (text.size() >= start.size())
            continue;
        const qsizetype at = same(text, steps);
        if (at >= 0) {
            start = text;
            steps = steps.first(at + 1);
        }
    }
    return {start, steps};
}

struct Found
{
    quint32 seed = 0;
    int step = 0;
    QString start;
    QList<Step> steps;
    State ours;
    State oracle;
};

std::map<QString, Found> foundkinds;  // with ORACLE_ALL: the shortest repro of each kind

}  // namespace

class tst_TextViewOracle : public QObject
{
    Q_OBJECT

private slots:
    void deliberateDifferences_data();
    void deliberateDifferences();
    void doubleClicksAgree_data();
    void doubleClicksAgree();
    void randomStepsAgree_data();
    void randomStepsAgree();
    void replayByHand();
    void cleanupTestCase();
};

// Where the view answers differently from QPlainTextEdit on purpose, and why; the random steps
// leave out exactly these cases. The keys and clicks go to both as they are (a page key too), in
// the fixed font. The last rows pin a place where the two agree, though one might expect otherwise.
void tst_TextViewOracle::deliberateDifferences_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("viewtext");
    QTest::addColumn<int>("viewcaret");
    QTest::addColumn<int>("viewanchor");
    QTest::addColumn<QString>("oracletext");
    QTest::addColumn<int>("oraclecaret");
    QTest::addColumn<int>("oracleanchor");
    const QString shortlines = named("short lines");
    const QString many = named("many lines");
    const QString rtl = named("right to left");
    QTest::newRow("Shift+Enter types LF, the one line break a file holds; QPlainTextEdit types U+2028")
        << u"ab"_s << u"Right Shift+Return"_s << u"a\nb"_s << 2 << 2 << u"a\u2028b"_s << 2 << 2;
    QTest::newRow("right-to-left rows align right, so Down keeps the place on screen in other text than "
                  "QPlainTextEdit, which aligns them left")
        << rtl << u"Down"_s << rtl << 39 << 39 << rtl << 70 << 70;
    QTest::newRow("Up on the first row goes to the start, as Shift+Up does in both; QPlainTextEdit stays")
        << u"ab"_s << u"End Up"_s << u"ab"_s << 0 << 0 << u"ab"_s << 2 << 2;
    QTest::newRow("Down on the last row goes to the end and drops the selection; QPlainTextEdit does nothing")
        << u"ab\ncd"_s << u"Ctrl+End Shift+Home Down"_s << u"ab\ncd"_s << 5 << 5 << u"ab\ncd"_s << 3 << 5;
    QTest::newRow("a page key with less than a page to go goes to the end, as Down does there; QPlainTextEdit stops on "
                  "the last row")
        << shortlines << u"Right PgDown"_s << shortlines << 29 << 29 << shortlines << 27 << 27;
    QTest::newRow("a page is the rows that fit between the margins; QPlainTextEdit pages by the viewport's height, a "
                  "row more here")
        << many << u"PgDown"_s << many << 200 << 200 << many << 233 << 233;
    QTest::newRow(
        "after Shift+Up went to the start, Down keeps the column from before; QPlainTextEdit takes the start's")
        << shortlines << u"End Shift+Up Down"_s << shortlines << 7 << 7 << shortlines << 4 << 4;
    QTest::newRow(
        "a word move ends at the edge of a cluster (a space and a combining mark); QPlainTextEdit stops inside it")
        << u"\t \u0308"_s << u"Ctrl+Right"_s << u"\t \u0308"_s << 3 << 3 << u"\t \u0308"_s << 2 << 2;
    QTest::newRow("Up lands at the edge of a cluster that U+0600 begins; QPlainTextEdit lands inside it")
        << u"\u0600\u0661\no'"_s << u"Ctrl+End Up"_s << u"\u0600\u0661\no'"_s << 2 << 2 << u"\u0600\u0661\no'"_s << 1
        << 1;
    QTest::newRow(
        "a Shift+click after a double click extends to the click; QPlainTextEdit, extending by words, keeps the word")
        << shortlines << u"doubleclick:30,27 Shift+click:60,60"_s << shortlines << 20 << 4 << shortlines << 7 << 4;
    QTest::newRow("a third click selects the line clicked; QPlainTextEdit selects the caret's line")
        << shortlines << u"doubleclick:30,27 Ctrl+Shift+Home click:30,27"_s << shortlines << 14 << 4 << shortlines << 4
        << 0;
    QTest::newRow("a click in the top margin goes to the first row at its x; QPlainTextEdit goes to the start")
        << shortlines << u"click:22,1"_s << shortlines << 2 << 2 << shortlines << 0 << 0;
    QTest::newRow("a click below the last row goes to that row at its x; QPlainTextEdit goes to the end")
        << shortlines << u"click:22,190"_s << shortlines << 28 << 28 << shortlines << 29 << 29;
    QTest::newRow(
        "Left moves by the text as shown, into a run of the other direction; QPlainTextEdit by the paragraph's order")
        << u"abc \u05E9\u05DC\u05D5\u05DD"_s << u"End Left"_s << u"abc \u05E9\u05DC\u05D5\u05DD"_s << 3 << 3
        << u"abc \u05E9\u05DC\u05D5\u05DD"_s << 7 << 7;
    const QString prepended = QString(30, u'x') + u"\u0600 "_s + QString(20, u'y');
    QTest::newRow(
        "End on a row that wraps at a space joined to U+0600 stops before the pair; QPlainTextEdit between them")
        << prepended << u"End"_s << prepended << 30 << 30 << prepended << 31 << 31;
    QTest::newRow("Backspace deletes the code point before the caret, as in QPlainTextEdit")
        << u"e\u0301x"_s << u"Right Backspace"_s << u"ex"_s << 1 << 1 << u"ex"_s << 1 << 1;
    QTest::newRow("Delete deletes the cluster after the caret, as in QPlainTextEdit")
        << u"e\u0301x"_s << u"Del"_s << u"x"_s << 0 << 0 << u"x"_s << 0 << 0;
}

// Each row checks both sides, so that it fails when either widget changes its mind.
void tst_TextViewOracle::deliberateDifferences()
{
    QFETCH(QString, start);
    QFETCH(QString, steps);
    QFETCH(QString, viewtext);
    QFETCH(int, viewcaret);
    QFETCH(int, viewanchor);
    QFETCH(QString, oracletext);
    QFETCH(int, oraclecaret);
    QFETCH(int, oracleanchor);
    Bench bench(fontfor(1), start);
    for (const Step &step : script(steps)) {
        send(&bench.ours.widget, bench.ours.widget.viewport(), step);
        send(&bench.oracle.widget, bench.oracle.widget.viewport(), step);
    }
    QCOMPARE(bench.oursnow().shown(), (State{viewtext, viewcaret, viewanchor}.shown()));
    QCOMPARE(bench.oraclenow().shown(), (State{oracletext, oraclecaret, oracleanchor}.shown()));
}

void tst_TextViewOracle::doubleClicksAgree_data()
{
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("character");
    QTest::addColumn<bool>("righthalf");
    const QList<std::pair<const char *, QString>> lines = {
        {"words", u"I am writing"_s},
        {"punctuation", u"March. April, (May)... x-y"_s},
        {"CJK", u"你好世界 hello"_s},
        {"spaces", u"a  b\tc"_s},
    };
    for (const auto &[name, line] : lines) {
        for (int character = 0; character < line.size(); ++character) {
            for (const bool right : {false, true})
                QTest::addRow("%s: %s half of %d", name, right ? "right" : "left", character)
                    << line << character << right;
        }
    }
}

// A double click on either half of each character, at word edges, on punctuation and on CJK,
// selects what QPlainTextEdit selects there.
void tst_TextViewOracle::doubleClicksAgree()
{
    QFETCH(QString, start);
    QFETCH(int, character);
    QFETCH(bool, righthalf);
    Bench bench(fontfor(1), start);
    const QRectF from = bench.ours.caretrect(character);
    const QRectF to = bench.ours.caretrect(character + 1);
    Step step;
    step.kind = Step::DoubleClick;
    step.point = QPointF(from.x() + (to.x() - from.x()) * (righthalf ? 0.75 : 0.25), from.center().y()).toPoint();
    QVERIFY(bench.clickable(step.point));
    send(&bench.ours.widget, bench.ours.widget.viewport(), step);
    send(&bench.oracle.widget, bench.oracle.widget.viewport(), step);
    QCOMPARE(bench.oursnow().shown(), bench.oraclenow().shown());
}

void tst_TextViewOracle::randomStepsAgree_data()
{
    QTest::addColumn<quint32>("seed");
    for (const quint32 seed : seedsfrom(qEnvironmentVariable("ORACLE_SEEDS", u"1-6"_s)))
        QTest::addRow("seed %u", seed) << seed;
}

void tst_TextViewOracle::randomStepsAgree()
{
    QFETCH(quint32, seed);
    const int steps = qEnvironmentVariableIsSet("ORACLE_STEPS") ? qEnvironmentVariableIntValue("ORACLE_STEPS") : 300;
    const bool all = qEnvironmentVariableIsSet("ORACLE_ALL");
    const QFont font = fontfor(seed);
    Walk walk(seed);
    int differences = 0;
    QString start;
    QList<Step> taken;
    std::unique_ptr<Bench> bench;
    const auto restart = [&] {
        start = starts()[walk.random.bounded(int(starts().size()))].second;
        bench = std::make_unique<Bench>(font, start);
        walk.startover();
        taken.clear();
    };
    restart();
    for (int step = 0; step < steps; ++step) {
        const Step next = walk.next(*bench);
        taken += next;
        const QString signature = bench->take(next);
        if (signature.isEmpty())
            continue;
        ++differences;
        const auto [shortstart, shortsteps] = shrink(font, start, taken, signature);
        Bench shown(font, shortstart);
        shown.replay(shortsteps);
        const Found found{seed, step, shortstart, shortsteps, shown.oursnow(), shown.oraclenow()};
        const QString report
            = u"seed %1, step %2: %3\n  start %4\n  steps %5\n  view   %6\n  oracle %7"_s.arg(seed).arg(step).arg(
                signature, startcalled(shortstart), words(shortsteps), found.ours.shown(), found.oracle.shown());
        if (!all)
            QFAIL(qPrintable(report));
        auto known = foundkinds.find(signature);
        if (known == foundkinds.end() || known->second.steps.size() > shortsteps.size())
            foundkinds[signature] = found;
        restart();
    }
    if (differences > 0)
        QFAIL(qPrintable(u"%1 differences"_s.arg(differences)));
}

// ORACLE_REPLAY="START: STEPS" (START a start text's name) shows both after each step of a repro,
// in the font of the first seed of ORACLE_SEEDS.
void tst_TextViewOracle::replayByHand()
{
    const QString replay = qEnvironmentVariable("ORACLE_REPLAY");
    if (replay.isEmpty())
        QSKIP("ORACLE_REPLAY is not set");
    Bench bench(fontfor(seedsfrom(qEnvironmentVariable("ORACLE_SEEDS", u"1"_s)).value(0)),
                named(qPrintable(replay.section(u':', 0, 0))));
    for (const Step &step : script(replay.section(u':', 1))) {
        const QString note = bench.fair(step) ? QString() : u" (not a step the random walk takes here)"_s;
        const QString wrong = bench.take(step);
        qInfo().noquote() << step.word() + note
                + (wrong.isEmpty() ? QString() : u"  wrong: "_s + wrong.section(u": "_s, 1))
                          << "\n  view  " << bench.oursnow().shown() << "\n  oracle" << bench.oraclenow().shown();
    }
}

void tst_TextViewOracle::cleanupTestCase()
{
    for (const auto &[signature, found] : foundkinds) {
        qInfo().noquote() << u"%1 (seed %2, step %3)\n  start %4\n  steps %5\n  view   %6\n  oracle %7"_s.arg(signature)
                                 .arg(found.seed)
                                 .arg(found.step)
                                 .arg(startcalled(found.start), words(found.steps), found.ours.shown(),
                                      found.oracle.shown());
    }
}

QTEST_MAIN(tst_TextViewOracle)
#include "tst_textvieworacle.moc"
