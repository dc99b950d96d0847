// A screen reader listening: accessibility switched on, with every event taken and read as a
// bridge and a reader read it, and counted.
#include "screenreader.h"

#include <QAccessible>
// Qt's own way to switch accessibility on where no screen reader can (offscreen): its accessibility
// tests do the same.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

using namespace Qt::StringLiterals;

namespace {

void hear(QAccessibleEvent *event)
{
    QAccessibleInterface *object = event->accessibleInterface();
    if (!object)
        return;
    ++heardevents;
    QAccessibleTextInterface *text = object->textInterface();
    switch (event->type()) {
    case QAccessible::TextInserted:
        heardunits += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        heardunits += static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        heardunits += update->textRemoved().size() + update->textInserted().size();
        break;
    }
    case QAccessible::TextCaretMoved:
        // The bridge sends the caret; the reader then reads the character, the word or the line
        // there, depending on the key, and the length of the text.
        if (text) {
            const int caret = text->cursorPosition();
            text->characterCount();
            for (const auto boundary :
                 {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
                int start = 0;
                int end = 0;
                heardunits += text->textAtOffset(caret, boundary, &start, &end).size();
            }
        }
        break;
    case QAccessible::TextSelectionChanged:
        if (text && text->selectionCount() > 0) {
            int start = 0;
            int end = 0;
            text->selection(0, &start, &end);
        }
        break;
    case QAccessible::ValueChanged:
        if (QAccessibleValueInterface *value = object->valueInterface())
            value->currentValue();
        break;
    default:
        heardunits += object->text(QAccessible::Name).size();
        object->state();
        break;
    }
}

}  // namespace

// A screen reader's end of accessibility: Qt's bridge takes every event, and it and the reader
// behind it read what the event points at. The events and the UTF-16 units of text they read are
// counted, so that a figure shows what came.
qint64 heardevents = 0;
qint64 heardunits = 0;

// Accessibility on, as a screen reader's bridge turns it on, with hear() in the bridge's place.
void listen()
{
    QAccessible::installUpdateHandler(hear);
    QAccessible::installRootObjectHandler([](QObject *) {});
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    if (!QAccessible::isActive())
        qFatal("accessibility did not become active");
}
