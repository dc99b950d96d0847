// The text view's commands: the caret, the selection and the column kept by Up and Down, and every
// change a user makes to the shown document through the view. The widget tells it what the keys
// and the mouse ask; it tells the widget by signals what to show.
#pragma once

#include "document/textdocument.h"
#include "view/keymap.h"

#include <QObject>
#include <QPointer>

class LayoutEngine;
class QMimeData;

class TextCommands : public QObject
{
    Q_OBJECT

public:
    enum class Anchor { Moves, Stays };  // a move with the anchor, or one that selects
    enum class Column { New, Kept };  // Up, Down and the page keys keep the column
    enum class Transfer { Move, Copy };

    explicit TextCommands(LayoutEngine &layouts);

    TextDocument *document() const { return shown; }
    const TextBuffer &buffer() const { return shown->buffer(); }
    // The view shows another document, or its whole text is new: the caret goes to the start.
    void setdocument(TextDocument *document);
    void reset();
    // An edit by this view or any other: the caret and the anchor stay with the text around them.
    void follow(const TextChange &change);

    bool isreadonly() const { return readonly; }
    void setreadonly(bool on) { readonly = on; }

    qsizetype caret() const { return position; }
    qsizetype anchor() const { return anchorat; }
    bool hasselection() const { return position != anchorat; }
    qsizetype selectionstart() const { return std::min(position, anchorat); }
    qsizetype selectionend() const { return std::max(position, anchorat); }
    QByteArray selectedtext() const;

    // What a key asks; false when the view does not take it (an edit in view mode, say).
    bool run(TextCommand command);
    // The caret to offset, the anchor with it or staying.
    void moveto(qsizetype offset, Anchor anchor, Column column = Column::New);
    // Positions already on character boundaries.
    void select(qsizetype anchor, qsizetype caret);
    // Positions anywhere: they go back to the starts of their characters.
    void setselection(qsizetype anchor, qsizetype caret);
    void selectall();

    // The user's editing commands; in view mode all but copy do nothing.
    void cut();
    void copy();
    void paste();
    void pastefrom(const QMimeData *mime);
    void deleteselection();
    void typetext(const QString &typed);
    bool replace(qsizetype from, qsizetype to, const QString &replacement);
    void deleterange(qsizetype from, qsizetype to);
    // [from, to) moves to offset, or a copy of it goes there, and is selected there with the caret
    // at its end; false when it cannot be held.
    bool transfer(qsizetype from, qsizetype to, qsizetype offset, Transfer how);

signals:
    // The caret or the anchor moved; extended: by a move that kept the anchor, as selecting does.
    void caretmoved(bool extended);
    // The page keys scroll the view by rows before the caret follows.
    void scrollrequested(qint64 rows);
    // An edit or a copy found no memory for itself, or would grow the text past what a document
    // holds; nothing changed.
    void failed(const QString &message);

private:
    void movecaret(TextCommand command);
    void movechar(bool right);
    void page(int rows, Anchor anchor);
    qsizetype vertical(qsizetype offset, int rows);
    bool change(TextCommand command);
    bool apply(qsizetype from, qsizetype to, QByteArrayView utf8);

    LayoutEngine &engine;
    QPointer<TextDocument> shown;
    qsizetype position = 0;  // the caret
    qsizetype anchorat = 0;
    qreal desiredx = -1;  // kept while moving up and down
    bool readonly = false;
};
