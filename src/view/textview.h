// The text area: a scroll area that shows a TextDocument and takes the keys, mouse, clipboard and
// input methods a user expects. The widget holds Qt's event handlers: keys go through the KeyMap
// to its TextCommands, which move the caret by CaretMoves over the LayoutEngine and change the
// document; a TextPainter paints what the engine laid out. It knows nothing of files.
//
// Positions are byte offsets into the text, always on character boundaries. The scroll bar counts
// screen rows (see LayoutEngine).
#pragma once

#include "document/textdocument.h"
#include "view/layoutengine.h"
#include "view/textcommands.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QPointer>

#include <memory>
#include <optional>

class DraggedText;
class QMimeData;

class TextView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit TextView(QWidget *parent = nullptr);
    ~TextView() override;

    // Shows another document, with the caret at the start and the view at the top. The view does
    // not own it; when it is destroyed, the view shows a document of its own.
    void setdocument(TextDocument *shown);
    TextDocument *document() const { return commands.document(); }
    // Gives the shown document this text, with the caret at the start and the view at the top.
    void setbuffer(TextBuffer text);
    const TextBuffer &buffer() const { return commands.buffer(); }

    bool isreadonly() const { return commands.isreadonly(); }
    void setreadonly(bool on);

    qsizetype caret() const { return commands.caret(); }
    qsizetype anchor() const { return commands.anchor(); }
    bool hasselection() const { return commands.hasselection(); }
    QByteArray selectedtext() const { return commands.selectedtext(); }
    // Selects from anchor to caret (moved to character boundaries) and shows the caret.
    void setselection(qsizetype anchor, qsizetype caret) { commands.setselection(anchor, caret); }
    void setcaret(qsizetype caret) { setselection(caret, caret); }
    void selectall() { commands.selectall(); }

    // The user's editing commands; in view mode all but copy do nothing.
    void cut() { commands.cut(); }
    void copy() { commands.copy(); }
    void paste() { commands.paste(); }
    void deleteselection() { commands.deleteselection(); }
    // Replaces the selection as typing would: CR LF and lone CR become LF, a lone surrogate U+FFFD.
    void typetext(const QString &typed) { commands.typetext(typed); }
    // Replaces [from, to) with text given the same way; false when it cannot be held.
    bool replace(qsizetype from, qsizetype to, const QString &replacement)
    {
        return commands.replace(from, to, replacement);
    }

    // Viewport geometry, for input methods and screen readers.
    QRectF caretrect(qsizetype offset);  // empty when the offset is not on screen
    qsizetype offsetat(QPointF point);  // the nearest position to a point of the viewport
    std::pair<qsizetype, qsizetype> visualline(qsizetype offset);  // the screen line that holds offset
    void ensurevisible(qsizetype offset);

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

signals:
    // An edit or a copy found no memory for itself, or would grow the text past what a document
    // holds; nothing changed. The window shows the message.
    void failed(const QString &message);
    // For screen readers, in UTF-16 offsets: the caret or the selection moved;
    void caretmoved();
    // [from, to) is about to be replaced: the last moment its text can be read;
    void aboutToEdit(qsizetype from, qsizetype to);
    // the text changed, as change says in bytes (inutf16() gives its UTF-16 offsets);
    void edited(const TextChange &change);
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
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

    // Runs a drag of the selected text as QDrag::exec does, and returns the action of its drop.
    // Virtual for tests alone: QDrag runs an event loop of its own that an offscreen test cannot
    // drive, so a test plays the drag and drop here instead.
    virtual Qt::DropAction rundrag(std::unique_ptr<QMimeData> text, Qt::DropActions actions, Qt::DropAction preferred);

private:
    enum class Selecting { Characters, Words, Lines };

    // A drag of this view's selection, while it runs.
    struct OutgoingDrag
    {
        qsizetype from = 0;
        qsizetype to = 0;
        QPointer<DraggedText> text;
        bool intact = true;  // the document has not changed since the drag began
        bool droppedhere = false;  // the drop was this view's own, which has done all of it
    };

    // The shown document's signals.
    void documentchanged(const TextChange &change);
    void showdocument();
    // The commands moved the caret, extended: selecting. The screen, the blink, the input method
    // and the primary selection follow.
    void caretfollows(bool extended);

    // After the engine scrolled: the scroll bar and the screen follow.
    void scrolled();
    void syncscrollbar();
    void scrollbaraction(int action);
    void scrollrows(qint64 rows);
    void showcaret();
    QPointF contentpoint(QPointF viewportpoint) const;

    void selectat(QPointF point, bool extend);
    void autoscroll();
    void setprimary();
    void restartblink();
    void commitpreedit();
    std::pair<qsizetype, qsizetype> surrounding() const;  // the text an input method sees

    // Drag and drop.
    bool overselection(QPointF point);
    void startdrag();
    bool takesdrop(const QDropEvent *event) const;
    qsizetype droptarget(QPointF point);
    void showdrop(qsizetype offset);
    int dropedge() const;
    void dropscrollstep();
    bool dropdragged(qsizetype offset, bool copy);

    LayoutEngine engine;
    TextCommands commands{engine};
    TextDocument owndocument;  // shown when no other document is
    QMetaObject::Connection changingconnection;
    QMetaObject::Connection changedconnection;
    QMetaObject::Connection resetconnection;
    QMetaObject::Connection destroyedconnection;

    bool caretshown = true;
    QBasicTimer blink;

    int preeditcaret = 0;

    Selecting selecting = Selecting::Characters;
    std::pair<qsizetype, qsizetype> selectedfirst;  // the word or line a double or triple click chose
    QBasicTimer dragscroll;
    QPoint dragpoint;
    bool dragging = false;
    QBasicTimer tripleclick;
    // Gets the document's memory for edits ready in idle time, a slice at a time, once the caret
    // moved or the text changed: the first edit far away then finds a block already touched, and a
    // text that is only read holds no more memory than its bytes and lines.
    QBasicTimer preparing;
    QPoint doubleclickpoint;
    qreal wheelremainder = 0;  // rows that small wheel and touchpad steps add up to, short of one

    bool mightdrag = false;  // the left button went down on the selection, which may be dragged
    QPoint pressedat;
    std::optional<OutgoingDrag> outgoing;
    qsizetype dropat = -1;  // where a drag over the view would drop, shown as a caret; -1: nowhere
    QPoint droppoint;
    QBasicTimer dropscroll;
};
