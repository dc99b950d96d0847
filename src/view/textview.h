// The text area: a scroll area that shows a TextBuffer, lays out only what is on screen, and takes
// the keys, mouse, clipboard and input methods a user expects. It knows nothing of files.
//
// Positions are byte offsets into the buffer, always on character boundaries. The scroll bar counts
// units (see ScrollUnits); the top of the view is a visual line inside a unit.
#pragma once

#include "scrollunits.h"
#include "textbuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>
#include <QTextLayout>

#include <map>
#include <memory>

class QMenu;
class QMimeData;

class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // Shows text in place of the old one, with the caret at the start and the view at the top.
    void settext(TextBuffer text);
    // Hands the text over, leaving the view empty.
    TextBuffer taketext();
    const TextBuffer &text() const { return buffer; }

    bool isreadonly() const { return readonly; }
    void setreadonly(bool on);

    qsizetype caret() const { return position; }
    qsizetype anchor() const { return anchorat; }
    bool hasselection() const { return position != anchorat; }
    QByteArray selectedtext() const;
    // Selects from anchor to caret (moved to character boundaries) and shows the caret.
    void setselection(qsizetype anchor, qsizetype caret);
    void setcaret(qsizetype caret) { setselection(caret, caret); }
    void selectall();

    // The user's editing commands; in view mode all but copy do nothing.
    void cut();
    void copy();
    void paste();
    void deleteselection();
    // Replaces the selection as typing would: CR LF and lone CR become LF, a lone surrogate U+FFFD.
    void typetext(const QString &typed);
    // Replaces [from, to) with text given the same way; false when it cannot be held.
    bool replace(qsizetype from, qsizetype to, const QString &replacement);

    // Viewport geometry, for input methods and screen readers.
    QRectF caretrect(qsizetype offset);        // empty when the offset is not on screen
    qsizetype offsetat(QPointF point);          // the nearest position to a point of the viewport
    std::pair<qsizetype, qsizetype> visualline(qsizetype offset);  // the screen line that holds offset
    void ensurevisible(qsizetype offset);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

signals:
    // For screen readers, in UTF-16 offsets: the caret or the selection moved;
    void caretmoved();
    // [from, from + removed) became [from, from + inserted);
    void edited(qsizetype from, qsizetype removed, qsizetype inserted);
    // the whole text was replaced.
    void textreplaced();
    // View mode was switched on or off.
    void readonlychanged(bool readonly);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

private:
    using Unit = ScrollUnits::Unit;

    // One unit laid out at the viewport's width; positions inside it are UTF-16 indexes of its text.
    struct Layout
    {
        qsizetype start = 0;  // bytes [start, end) of the buffer
        qsizetype end = 0;
        QString string;
        QTextLayout layout;
        qreal height = 0;
        std::vector<qsizetype> bytes;  // byte offset of each UTF-16 index; empty when all ASCII

        int index(qsizetype offset) const;   // UTF-16 index of a byte offset in [start, end]
        qsizetype offset(int index) const;   // byte offset of a UTF-16 index
    };

    // A screen line: the index of a visual line inside a unit.
    struct Row
    {
        Unit unit;
        int line = 0;
        friend bool operator==(const Row &, const Row &) = default;
        friend auto operator<=>(const Row &, const Row &) = default;
    };

    enum class Selecting { Characters, Words, Lines };
    class PrimarySelection;

    Layout &layoutof(Unit unit);
    void forgetlayouts(qsizetype fromline);
    void forgetall();
    bool nextrow(Row &row);
    bool previousrow(Row &row);
    Row rowat(qsizetype offset);
    Row lastrow();
    Row toprowlimit();
    void settop(Row row);
    void scrollrows(int rows);
    void updatescrollbar();
    void showcaret();

    void moveto(qsizetype offset, bool select);
    qsizetype nextposition(qsizetype offset, QTextLayout::CursorMode mode);
    qsizetype previousposition(qsizetype offset, QTextLayout::CursorMode mode);
    qsizetype visualmove(qsizetype offset, bool right);
    qsizetype verticalmove(qsizetype offset, int rows);
    qsizetype rowstart(qsizetype offset);
    qsizetype rowend(qsizetype offset);
    qreal xof(qsizetype offset);
    bool navigate(QKeyEvent *event);
    bool edit(QKeyEvent *event);
    void erase(qsizetype from, qsizetype to);
    bool apply(qsizetype from, qsizetype to, QByteArrayView utf8);

    void selectat(QPointF point, bool extend);
    std::pair<qsizetype, qsizetype> wordat(qsizetype offset);
    void autoscroll();
    void setprimary();
    void keepprimary();
    void pasteinto(const QMimeData *mime);
    void restartblink();
    std::pair<qsizetype, qsizetype> surrounding() const;  // the text an input method sees

    TextBuffer buffer;
    ScrollUnits units;
    std::map<Unit, std::unique_ptr<Layout>> layouts;
    Row top;
    Row toplimit;
    bool toplimitknown = false;
    qreal layoutwidth = 0;

    qsizetype position = 0;  // the caret
    qsizetype anchorat = 0;
    qreal desiredx = -1;     // kept while moving up and down
    bool readonly = false;
    bool caretshown = true;
    QBasicTimer blink;

    QString preedit;
    QList<QTextLayout::FormatRange> preeditformats;
    int preeditcaret = 0;

    Selecting selecting = Selecting::Characters;
    std::pair<qsizetype, qsizetype> selectedfirst;  // the word or line a double or triple click chose
    QBasicTimer dragscroll;
    QPoint dragpoint;
    bool dragging = false;
    QBasicTimer tripleclick;
    QPointer<PrimarySelection> primary;  // the clipboard owns it
    QPoint doubleclickpoint;
};
