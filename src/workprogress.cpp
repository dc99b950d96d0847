// The progress dialog of long work, shown only once the work has run 0.4 s.
#include "workprogress.h"
#include "visibletext.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>

using namespace Qt::StringLiterals;

// A progress dialog that only ever asks the work to stop: Escape, Cancel and closing the dialog all
// do that while the work can stop, and nothing once it cannot; the work closes the dialog itself.
class WorkDialog : public QProgressDialog
{
public:
    explicit WorkDialog(QWidget *parent)
        : QProgressDialog(parent)
    {
        connect(this, &QProgressDialog::canceled, this, [this] { askstop(); });
    }

    bool stoppable = true;
    bool asked = false;  // the user asked to stop

    void reject() override { askstop(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        askstop();
    }

private:
    void askstop()
    {
        if (stoppable)
            asked = true;
    }
};

namespace {

// The dialog is updated this often (milliseconds), which also keeps the window painted.
constexpr qint64 updateevery = 50;
constexpr int barsteps = 1000;

// The share of the bar each phase takes: reading a file is most of opening it.
struct Share
{
    int start;
    int width;
};

Share shareof(Progress::Phase phase)
{
    switch (phase) {
    case Progress::reading: return {0, 600};
    case Progress::checking: return {600, 200};
    case Progress::indexing: return {800, 200};
    case Progress::copying: return {0, 1000};
    case Progress::writing: return {0, 1000};
    }
    return {0, barsteps};
}

QString verbof(Progress::Phase phase)
{
    switch (phase) {
    case Progress::reading: return u"Read"_s;
    case Progress::checking: return u"Checked"_s;
    case Progress::indexing: return u"Indexed"_s;
    case Progress::copying: return u"Old text kept"_s;
    case Progress::writing: return u"Written"_s;
    }
    return {};
}

}  // namespace

WorkProgress::WorkProgress(QWidget *owner, const QString &what, const QString &file)
    : parent(owner)
    , title(what)
    , path(file)
{
    clock.start();
}

WorkProgress::~WorkProgress()
{
    if (dialog)
        QApplication::restoreOverrideCursor();
}

bool WorkProgress::advance(Phase phase, qint64 done, qint64 total)
{
    if (stop)
        return false;
    if (!dialog && clock.elapsed() >= delay)
        show();
    if (dialog && clock.elapsed() - shownat >= updateevery)
        update(phase, done, total);
    stop = stoppable && dialog && dialog->asked;
    return !stop;
}

void WorkProgress::unstoppable()
{
    // The work goes on to its end now, whatever was asked: what writes over a file must not be
    // told to stop half way.
    stoppable = false;
    stop = false;
    if (dialog) {
        dialog->stoppable = false;
        dialog->setCancelButton(nullptr);
    }
}

void WorkProgress::show()
{
    dialog = std::make_unique<WorkDialog>(parent);
    dialog->setObjectName(u"progress"_s);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, barsteps);
    dialog->setMinimumWidth(420);
    dialog->stoppable = stoppable;
    if (!stoppable)
        dialog->setCancelButton(nullptr);
    // The wait pointer of the work would hide that the dialog takes the mouse.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    dialog->show();
}

void WorkProgress::update(Phase phase, qint64 done, qint64 total)
{
    const QLocale locale;
    const QString name = withcontrolpictures(QFileInfo(path).fileName());
    dialog->setLabelText(u"%1 '%2'\n%3: %4 of %5"_s.arg(title, name, verbof(phase), locale.formattedDataSize(done),
                                                         locale.formattedDataSize(total)));
    const Share share = shareof(phase);
    dialog->setValue(share.start + int(total > 0 ? share.width * done / total : share.width));
    // Paints the window and the dialog and takes the user's Cancel; the dialog keeps every other
    // command out.
    QApplication::processEvents();
    shownat = clock.elapsed();
}
