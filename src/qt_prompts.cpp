// The real dialogs: the platform's file dialogs and Qt's message boxes.
#include "qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// "All Files" shows every file: "*.*" would hide the many names on Linux that have no dot.
const QStringList filters{u"All Files (*)"_s, u"Text Files (*.txt)"_s, u"Python Files (*.py)"_s};

// A dialog object rather than the static helpers, so that the filters and the default suffix hold
// on every platform; it is still the desktop's native dialog where the desktop provides one.
QString choosefile(QWidget *parent, const QString &title, QFileDialog::AcceptMode mode)
{
    QFileDialog dialog(parent, title);
    dialog.setAcceptMode(mode);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    if (mode == QFileDialog::AcceptOpen) {
        dialog.setFileMode(QFileDialog::ExistingFile);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(u"txt"_s);
        dialog.selectFile(u"Untitled.txt"_s);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().constFirst();
}

// File names reach these texts; as plain text, a name that looks like markup shows as it is.
QMessageBox::StandardButton ask(QWidget *parent, QMessageBox::Icon icon, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons = QMessageBox::Ok)
{
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

QString QtPrompts::openpath(QWidget *parent)
{
    return choosefile(parent, u"Select file"_s, QFileDialog::AcceptOpen);
}

QString QtPrompts::savepath(QWidget *parent)
{
    return choosefile(parent, u"Save file As"_s, QFileDialog::AcceptSave);
}

bool QtPrompts::yesno(QWidget *parent, const QString &title, const QString &text)
{
    return ask(parent, QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtPrompts::error(QWidget *parent, const QString &text)
{
    ask(parent, QMessageBox::Critical, u"Exception"_s, text);
}

void QtPrompts::info(QWidget *parent, const QString &title, const QString &text)
{
    ask(parent, QMessageBox::Information, title, text);
}
