// The editor under measurement: the real TextEditor in a shown window, with the file dialogs
// answered, and the keys and repaints every figure is timed by.
#include "measurededitor.h"

#include <QApplication>

using namespace Qt::StringLiterals;

void idle()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

void press(Editor &e, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QTest::keyClick(e.txtarea(), key, modifiers);
}
