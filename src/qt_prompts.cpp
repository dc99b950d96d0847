// The real dialogs: the platform's file dialogs and Qt's message boxes.
#include "qt_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace {

// "All Files" shows every file: "*.*" would hide the many names on Linux that have no dot.
const QStringList filters{u"All Files (*)"_s, u"Text Files (*.txt)"_s, u"Python Files (*.py)"_s};

// Save As adds ".txt" to a new name typed without an extension, never to a file that exists: a
// plain default suffix would turn a picked "LICENSE" into a new "LICENSE.txt". The suffix is
// decided on each accept, before the dialog asks whether to replace the file that is meant.
class SaveDialog final : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

protected:
    void accept() override
    {
        setDefaultSuffix({});
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !QFileInfo::exists(chosen.constFirst()))
            setDefaultSuffix(u"txt"_s);
        QFileDialog::accept();
    }
};

// A dialog object rather than the static helpers, so that the filters hold on every platform; it is
// still the desktop's native dialog where the desktop provides one.
QString choosefile(QFileDialog &dialog, const QString &folder)
{
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setDirectory(folder);
    if (dialog.acceptMode() == QFileDialog::AcceptSave)
        dialog.selectFile(u"Untitled.txt"_s);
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
    if (buttons & QMessageBox::No) {
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    }
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

QString QtPrompts::openpath(QWidget *parent, const QString &folder)
{
    QFileDialog dialog(parent, u"Select file"_s);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return choosefile(dialog, folder);
}

QString QtPrompts::savepath(QWidget *parent, const QString &folder)
{
    SaveDialog dialog(parent, u"Save file As"_s);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    return choosefile(dialog, folder);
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
