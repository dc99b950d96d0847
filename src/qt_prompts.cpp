// The real dialogs: the platform's file dialogs, Qt's message boxes and the progress dialog.
#include "qt_prompts.h"
#include "progressdialog.h"

#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QPushButton>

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

// Icons and types of the files a dialog lists by their names alone: Qt's own provider reads the
// first bytes of every file to tell its type, and a file that never answers (/proc/kmsg) would
// hold the dialog and the window with it. The dialog asks from its own thread, where no icon may be
// made (icons come from the style and the icon theme, which belong to the window's thread): the
// few icons shown are made here, in the window's thread, and only handed out there.
class NamedFileIcons final : public QFileIconProvider
{
public:
    NamedFileIcons()
        : foldericon(QFileIconProvider::icon(Folder))
        , fileicon(QFileIconProvider::icon(File))
        , driveicon(QFileIconProvider::icon(Drive))
    {}

    QIcon icon(const QFileInfo &info) const override
    {
        if (info.isRoot())
            return driveicon;
        return info.isDir() ? foldericon : fileicon;
    }

    QString type(const QFileInfo &info) const override
    {
        if (!info.isFile())
            return QFileIconProvider::type(info);  // words only: "Folder", "Drive"
        const QMimeType mime = types.mimeTypeForFile(info, QMimeDatabase::MatchExtension);
        return mime.comment().isEmpty() ? mime.name() : mime.comment();
    }

private:
    const QIcon foldericon;
    const QIcon fileicon;
    const QIcon driveicon;
    const QMimeDatabase types;
};

// A dialog object rather than the static helpers, so that the filters hold on every platform; it is
// still the desktop's native dialog where the desktop provides one.
QString choosefile(QFileDialog &dialog, const QString &folder)
{
    NamedFileIcons icons;
    dialog.setIconProvider(&icons);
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

bool QtPrompts::offer(QWidget *parent, const QString &title, const QString &text, const QString &choice)
{
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    const QPushButton *other = box.addButton(choice, QMessageBox::ActionRole);
    // A stray Enter or Escape changes nothing.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
    return box.clickedButton() == other;
}

std::unique_ptr<ProgressPrompt> QtPrompts::progress(QWidget *parent, const QString &title, bool stoppable,
                                                    std::function<void()> stop)
{
    return std::make_unique<ProgressDialog>(parent, title, stoppable, std::move(stop));
}
