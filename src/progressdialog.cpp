// A progress dialog that only ever asks the work to stop: Cancel and closing the dialog do that
// while the work can stop, and nothing once it cannot; the work closes the dialog itself. It is not
// modal: Qt drops the window manager's close of a window that a modal one blocks, and closing the
// main window must reach the work. The work keeps input out of the main window instead, and the
// dialog, a child of the main window, stays on top of it.
#include "progressdialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QPushButton>
#include <QWindow>

#include <utility>

namespace {

// The longest the dialog waits to be painted (milliseconds), and the longest one turn of the event
// loop in that wait may take: events that keep coming (a timer of no interval) would otherwise hold
// the work for the whole wait after the dialog is painted.
constexpr qint64 exposurewait = 100;
constexpr int exposurestep = 5;

}  // namespace

ProgressDialog::ProgressDialog(QWidget *parent, const QString &title, bool stoppable, std::function<void()> asked)
    : QProgressDialog(parent)
    , stop(std::move(asked))
{
    connect(this, &QProgressDialog::canceled, this, [this] { stop(); });
    setWindowTitle(title);
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    setRange(0, steps);
    setMinimumWidth(420);
    if (stoppable)
        addcancel();
    else
        setCancelButton(nullptr);
    // The wait pointer of the work would hide that the dialog takes the mouse.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // The keyboard stays with the main window, where the work holds every key until it is over:
    // keys typed as the dialog closes then reach the text, not a window that is gone.
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

ProgressDialog::~ProgressDialog()
{
    QApplication::restoreOverrideCursor();
}

void ProgressDialog::setprogress(const QString &label, int value)
{
    setLabelText(label);
    setValue(value);
    // Not isVisible(): Qt shows a progress dialog itself once it has a value, without waiting for it
    // to be painted.
    if (std::exchange(updated, true))
        return;
    show();
    awaitexposure();
}

void ProgressDialog::unstoppable()
{
    setCancelButton(nullptr);
}

bool ProgressDialog::isbutton(const QObject *target) const
{
    const auto *button = qobject_cast<const QAbstractButton *>(target);
    return button && button->window() == this;
}

void ProgressDialog::reject()
{
    stop();
}

void ProgressDialog::closeEvent(QCloseEvent *event)
{
    event->ignore();
    stop();
}

// A Cancel that typing cannot press: a button with the focus takes Space, and a default one
// Return, and a user who types on during a long save would stop it unawares.
void ProgressDialog::addcancel()
{
    auto *cancel = new QPushButton(tr("Cancel"));
    cancel->setFocusPolicy(Qt::NoFocus);
    cancel->setAutoDefault(false);
    setCancelButton(cancel);
}

// A window manager puts up a new window's frame first and lets the program paint its inside a
// moment later; the work turns the event loop only every 50 ms, so without this wait the dialog
// would stand empty in its frame for as long.
void ProgressDialog::awaitexposure()
{
    QElapsedTimer waited;
    waited.start();
    const QWindow *window = windowHandle();
    while (window && !window->isExposed() && waited.elapsed() < exposurewait)
        QApplication::processEvents(QEventLoop::AllEvents, exposurestep);
}
