// What screen readers see of a TextView: Qt's text and editable-text interfaces, and the events
// that tell them the text, the caret, the selection or the mode changed.
//
// Offsets are UTF-16 code units with one UTF-16 unit per line break, as in Qt's own text widgets. No answer
// builds the whole document unless the caller asks for all of it (text(0, characterCount()) or
// NoBoundary): the text*Offset calls work on one logical line, or on a window of at most
// linewindow bytes of a longer one, so a 100 MB file answers as fast as a small one.
#pragma once

#include <QAccessibleWidget>

class TextView;

class TextViewAccessible
    : public QAccessibleWidget
    , public QAccessibleTextInterface
    , public QAccessibleEditableTextInterface
{
public:
    // Bytes of a logical line taken whole; a longer line is seen through a window this wide.
    static constexpr qsizetype linewindow = 64 * 1024;
    // UTF-16 units at most of inserted or removed text that one event carries.
    static constexpr qsizetype eventtext = 4096;

    explicit TextViewAccessible(TextView *view);

    // Installs the interface factory (once) and sends the view's changes to screen readers while
    // accessibility is active; whoever makes a TextView that users see calls it.
    static void attach(TextView *view);

    // Where change events go: to QAccessible::updateAccessibility while accessibility is active.
    // On a platform with no accessibility bridge (offscreen), Qt never reports accessibility as
    // active and drops every event, so a test takes them itself, all of them; nullptr gives them
    // back to Qt.
    using Sink = void (*)(QAccessibleEvent *event);
    static void setsink(Sink sink);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    // Value is empty: the text interface is the way to the text, and a whole document as one
    // string is what a screen reader must never be handed.
    QString text(QAccessible::Text type) const override;

    void selection(int selectionIndex, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int selectionIndex) override;
    void setSelection(int selectionIndex, int startOffset, int endOffset) override;
    int cursorPosition() const override;
    void setCursorPosition(int position) override;
    QString text(int startOffset, int endOffset) const override;
    // Char: the grapheme cluster; Word and Sentence: QTextBoundaryFinder's items inside the logical
    // line (spaces after a word belong to it); Line: the line on screen; Paragraph: the logical line
    // without its break; NoBoundary: everything. With no item before or after, the answer is empty
    // at the start or the end of the text.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;  // empty when not on screen
    int offsetAtPoint(const QPoint &point) const override;  // the nearest caret position; -1 off the text area
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // Refused in view mode.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

private:
    TextView *view() const;
};
