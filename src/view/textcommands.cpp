// The text view's commands: each changes the caret, the selection or the document, and says so.
#include "view/textcommands.h"
#include "document/utf8.h"
#include "view/caretmoves.h"
#include "view/layoutengine.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <algorithm>
#include <new>

using namespace Qt::StringLiterals;

namespace {

using C = TextCommand;

// Text as the buffer holds it: LF as the only line break, and valid UTF-8 (a lone surrogate, which
// UTF-8 cannot hold, becomes U+FFFD). A large paste is read, not copied, unless it needs mending.
QByteArray buffertext(const QString &typed)
{
    // QString shares its data until something writes to it, so text with no carriage return and no
    // lone surrogate is scanned in place and not duplicated.
    QString text = typed;
    if (text.contains(u'\r')) {
        // The pairs go first: if single carriage returns were replaced before them, each CR LF
        // would end up as two line feeds.
        text.replace(u"\r\n"_s, u"\n"_s);
        text.replace(u'\r', u'\n');
    }
    const QChar *codes = text.constData();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!codes[i].isSurrogate())
            continue;
        // A valid pair is stepped over as a whole. With a pair at 1 and 2, i becomes 2 here and 3
        // by the loop, so the low half is not taken for a lone surrogate.
        if (codes[i].isHighSurrogate() && i + 1 < text.size() && codes[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        text[i] = QChar::ReplacementCharacter;
        // Writing through text[i] can detach the string into a new allocation, so the pointer is
        // fetched again before the scan goes on.
        codes = text.constData();
    }
    return text.toUtf8();
}

// Decides whether movecaret leaves the anchor in place. A selecting command missing from this list
// would fall to the default and drop the selection instead of extending it.
bool selects(TextCommand command)
{
    switch (command) {
    case C::SelectCharRight:
    case C::SelectCharLeft:
    case C::SelectWordRight:
    case C::SelectWordLeft:
    case C::SelectRowStart:
    case C::SelectRowEnd:
    case C::SelectLineStart:
    case C::SelectLineEnd:
    case C::SelectDocumentStart:
    case C::SelectDocumentEnd:
    case C::SelectRowDown:
    case C::SelectRowUp:
    case C::SelectPageDown:
    case C::SelectPageUp: return true;
    default: return false;
    }
}

}  // namespace

TextCommands::TextCommands(LayoutEngine &layouts)
    : engine(layouts)
{}

// Swaps the pointer alone. The caret and anchor are still offsets into the previous text until
// reset() is called.
void TextCommands::setdocument(TextDocument *document)
{
    shown = document;
}

// Emits no caretmoved, so whoever calls it has to refresh what depends on the caret.
void TextCommands::reset()
{
    position = anchorat = 0;
    desiredx = -1;
}

void TextCommands::follow(const TextChange &change)
{
    // Take a change at 10 that removes 5 bytes and inserts 2. Offset 20 becomes 17, offset 12 lay
    // in the removed bytes and falls back to 10, and offset 4 stays. An insertion exactly at the
    // offset pushes it behind the new text.
    const auto follow = [&change](qsizetype offset) {
        if (offset >= change.from + change.removed)
            return offset + change.inserted - change.removed;
        return std::min(offset, change.from);
    };
    position = follow(position);
    anchorat = follow(anchorat);
}

QByteArray TextCommands::selectedtext() const
{
    return buffer().utf8(selectionstart(), selectionend());
}

bool TextCommands::run(TextCommand command)
{
    switch (command) {
    case C::None: return false;
    case C::Copy: copy(); return true;
    case C::Cut: cut(); return true;
    case C::Paste: paste(); return true;
    case C::Undo:
    case C::Redo: return true;
    case C::DeleteCharBefore:
    case C::DeleteCharAfter:
    case C::DeleteWordAfter:
    case C::DeleteWordBefore:
    case C::DeleteToLineEnd:
    case C::NewLine:
    // The readonly test comes first, so in view mode the key is reported as not taken and change()
    // does not run.
    case C::Tab: return !readonly && change(command);
    default: movecaret(command); return true;
    }
}

void TextCommands::movecaret(TextCommand command)
{
    const CaretMoves moves(engine, buffer());
    const Anchor anchor = selects(command) ? Anchor::Stays : Anchor::Moves;
    const qsizetype from = position;
    switch (command) {
    case C::CharRight:
    // Plain arrows go through movechar because a selection changes what they do; the selecting
    // arrows below step on from the caret either way.
    case C::CharLeft: movechar(command == C::CharRight); break;
    case C::SelectCharRight:
    case C::SelectCharLeft: moveto(moves.visual(from, command == C::SelectCharRight), anchor); break;
    case C::WordRight:
    case C::SelectWordRight:
    case C::WordLeft:
    case C::SelectWordLeft:
        moveto(moves.word(from, command == C::WordRight || command == C::SelectWordRight), anchor);
        break;
    case C::RowStart:
    case C::SelectRowStart: moveto(moves.row(from).first, anchor); break;
    case C::RowEnd:
    case C::SelectRowEnd: moveto(moves.rowend(from), anchor); break;
    case C::LineStart:
    case C::SelectLineStart: moveto(buffer().linestart(buffer().lineat(from)), anchor); break;
    case C::LineEnd:
    case C::SelectLineEnd: moveto(buffer().lineend(buffer().lineat(from)), anchor); break;
    case C::DocumentStart:
    case C::SelectDocumentStart: moveto(0, anchor); break;
    case C::DocumentEnd:
    case C::SelectDocumentEnd: moveto(buffer().size(), anchor); break;
    case C::RowDown:
    // vertical() runs while the arguments are evaluated, so the column is already stored when
    // moveto is told to keep it.
    case C::SelectRowDown: moveto(vertical(from, 1), anchor, Column::Kept); break;
    case C::RowUp:
    case C::SelectRowUp: moveto(vertical(from, -1), anchor, Column::Kept); break;
    case C::PageDown:
    case C::SelectPageDown: page(engine.pagerows(), anchor); break;
    case C::PageUp:
    case C::SelectPageUp: page(-engine.pagerows(), anchor); break;
    default: break;
    }
}

// With a selection, to the end of it the arrow points to: in a right-to-left line, Left goes to the
// end that comes later in the text.
void TextCommands::movechar(bool right)
{
    const CaretMoves moves(engine, buffer());
    if (!hasselection()) {
        moveto(moves.visual(position, right), Anchor::Moves);
        return;
    }
    // In a left-to-right line, Right gives true and goes to the selection's end. In a
    // right-to-left line, Right gives false and goes to its start.
    const bool later = right != moves.righttoleft(position);
    moveto(later ? selectionend() : selectionstart(), Anchor::Moves);
}

void TextCommands::page(int rows, Anchor anchor)
{
    // Read before the signal, so the move counts from the caret as it was even if a slot changes
    // it while scrolling.
    const qsizetype from = position;
    emit scrollrequested(rows);
    moveto(vertical(from, rows), anchor, Column::Kept);
}

qsizetype TextCommands::vertical(qsizetype offset, int rows)
{
    const CaretMoves moves(engine, buffer());
    // A negative value means no column is held. The first vertical move measures it and later ones
    // reuse it: starting at x 300 and passing a row that ends at 80, the caret returns to 300 on
    // the next long row.
    if (desiredx < 0)
        desiredx = moves.x(offset);
    return moves.vertical(offset, rows, desiredx);
}

// Whatever a deleting key would take without a selection, with one it takes just that.
bool TextCommands::change(TextCommand command)
{
    // NewLine and Tab are left out because typetext replaces the selection itself.
    const bool deleting = command != C::NewLine && command != C::Tab;
    if (deleting && hasselection()) {
        deleteselection();
        return true;
    }
    const CaretMoves moves(engine, buffer());
    switch (command) {
    case C::DeleteCharBefore:
        // Offsets are bytes, so the previous one may lie inside a character. With the caret at 7
        // after a three-byte character, characterstart(6) gives 4 and [4, 7) is deleted.
        if (position > 0)
            deleterange(buffer().characterstart(position - 1), position);
        break;
    // When the target found is the caret itself, the range is empty and deleterange ignores it, so
    // these cases need no test for the end of the text or line.
    case C::DeleteCharAfter: deleterange(position, moves.next(position, QTextLayout::SkipCharacters)); break;
    case C::DeleteWordAfter: deleterange(position, moves.next(position, QTextLayout::SkipWords)); break;
    case C::DeleteWordBefore: deleterange(moves.previous(position, QTextLayout::SkipWords), position); break;
    case C::DeleteToLineEnd: deleterange(position, buffer().lineend(buffer().lineat(position))); break;
    case C::NewLine: typetext(u"\n"_s); break;
    case C::Tab: typetext(u"\t"_s); break;
    default: return false;
    }
    return true;
}

// Only Up, Down and the page keys keep the column they started from; any other move, by key,
// mouse or edit, starts a new one.
void TextCommands::moveto(qsizetype offset, Anchor anchor, Column column)
{
    if (column == Column::New)
        desiredx = -1;
    // Both positions are set before the signal, so slots see a consistent selection. The offset is
    // stored unchecked: callers pass one inside the text and on a character boundary.
    position = offset;
    if (anchor == Anchor::Moves)
        anchorat = offset;
    emit caretmoved(anchor == Anchor::Stays);
}

void TextCommands::select(qsizetype anchor, qsizetype caret)
{
    // The anchor is set directly, so a single caretmoved announces both ends.
    anchorat = anchor;
    moveto(caret, Anchor::Stays);
}

void TextCommands::setselection(qsizetype anchor, qsizetype caret)
{
    select(buffer().characterstart(anchor), buffer().characterstart(caret));
}

void TextCommands::selectall()
{
    select(0, buffer().size());
}

void TextCommands::cut()
{
    if (readonly || !hasselection())
        return;
    copy();
    deleteselection();
}

void TextCommands::copy()
{
    if (!hasselection())
        return;
    // The try covers making the UTF-8 text and its UTF-16 form, both of which grow with the
    // selection.
    try {
        QGuiApplication::clipboard()->setText(utf16of(selectedtext()));
    } catch (const std::bad_alloc &) {
        emit failed(tr("There is not enough memory to copy the selection."));
    }
}

void TextCommands::paste()
{
    pastefrom(QGuiApplication::clipboard()->mimeData());
}

void TextCommands::pastefrom(const QMimeData *mime)
{
    // Without text to paste, the selection is left as it is.
    if (!readonly && mime && mime->hasText())
        typetext(mime->text());
}

void TextCommands::deleteselection()
{
    if (!readonly && hasselection())
        deleterange(selectionstart(), selectionend());
}

void TextCommands::typetext(const QString &typed)
{
    if (readonly)
        return;
    // With no selection both ends equal the caret, which makes this a plain insertion.
    replace(selectionstart(), selectionend(), typed);
}

bool TextCommands::replace(qsizetype from, qsizetype to, const QString &replacement)
{
    // Converted before the document is touched, so running out of memory here leaves text and
    // caret alone.
    QByteArray utf8;
    try {
        utf8 = buffertext(replacement);
    } catch (const std::bad_alloc &) {
        emit failed(tr("There is not enough memory for this edit; the text is as it was."));
        return false;
    }
    if (!apply(from, to, utf8))
        return false;
    // Counts the bytes really inserted, not the length of the string: "é" advances the caret by 2,
    // and a CR LF by 1.
    anchorat = from + utf8.size();
    moveto(anchorat, Anchor::Moves);
    return true;
}

void TextCommands::deleterange(qsizetype from, qsizetype to)
{
    // An empty range changes nothing and emits nothing; after a failed edit the caret stays put.
    if (from == to || !apply(from, to, {}))
        return;
    anchorat = from;
    moveto(from, Anchor::Moves);
}

// The text goes in before the original leaves, so that a failed insertion loses nothing.
bool TextCommands::transfer(qsizetype from, qsizetype to, qsizetype offset, Transfer how)
{
    const bool copying = how == Transfer::Copy;
    // Moving a range into itself or to either of its edges would leave the text the same, so it is
    // just selected. A copy may go there.
    if (!copying && offset >= from && offset <= to) {
        setselection(from, to);
        return true;
    }
    if (!apply(offset, offset, buffer().utf8(from, to)))
        return false;
    const qsizetype length = to - from;
    qsizetype start = offset;
    if (!copying) {
        // Moving [10, 14) to 4 first inserts 4 bytes, which pushes the original to [14, 18); that
        // is what gets removed, and the text starts at 4.
        if (offset < from)
            apply(from + length, to + length, {});
        else
            apply(from, to, {});
        // Moving [10, 14) to 20 inserts at 20, then removing the original pulls the new text back
        // to 16, so [16, 20) is selected.
        if (offset > to)
            start -= length;
    }
    select(start, start + length);
    return true;
}

// The edits in this class pass through here, so a refusal by the document is reported in one
// place. Callers place the caret after it returns true. A document must have been set.
bool TextCommands::apply(qsizetype from, qsizetype to, QByteArrayView utf8)
{
    if (shown->replace(from, to, utf8))
        return true;
    emit failed(tr("There is not enough memory for this edit, or the text would grow past the %1 bytes a document "
                   "can hold; the text is as it was.")
                    .arg(TextBuffer::maxsize));
    return false;
}
