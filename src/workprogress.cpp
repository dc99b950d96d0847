// The progress dialog of long work, shown only once the work has run 0.4 s, and the gate that keeps
// the user's input out of the window from the start of the work to its end.
#include "workprogress.h"
#include "visibletext.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QProgressDialog>
#include <QPushButton>
#include <QWindow>

#include <algorithm>

using namespace Qt::StringLiterals;

// A progress dialog that only ever asks the work to stop: Cancel and closing the dialog do that
// while the work can stop, and nothing once it cannot; the work closes the dialog itself. It is not
// modal: Qt drops the window manager's close of a window that a modal one blocks, and closing the
// main window must reach the work. The gate keeps input out of the main window instead, and the
// dialog, a child of the main window, stays on top of it.
class WorkProgress::Dialog : public QProgressDialog
{
public:
    explicit Dialog(WorkProgress &owner)
        : QProgressDialog(owner.parent)
        , work(owner)
    {
        connect(this, &QProgressDialog::canceled, this, [this] { work.askstop(); });
    }

    // A Cancel that typing cannot press: a button with the focus takes Space, and a default one
    // Return, and a user who types on during a long save would stop it unawares.
    void addcancel()
    {
        auto *cancel = new QPushButton(tr("Cancel"));
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->setAutoDefault(false);
        setCancelButton(cancel);
    }

    void reject() override { work.askstop(); }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        event->ignore();
        work.askstop();
    }

private:
    WorkProgress &work;
};

namespace {

// The pointer's events, which the dialog's buttons still take.
bool ispointer(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease: return true;
    default: return false;
    }
}

// The rest of the user's input, which no window takes while the work runs. A drag that leaves
// a window is let through: it only ends what its entering began.
bool isotherinput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: return true;
    default: return false;
    }
}

bool isdrag(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

}  // namespace

// Installed on the application for the whole work: the work turns the event loop, and whatever
// input reached a window then would run inside the work. Escape, wherever it is pressed, asks the
// work to stop; closing the main window asks it to stop and the window to close after it.
class WorkProgress::Gate : public QObject
{
public:
    explicit Gate(WorkProgress &owner)
        : work(owner)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::Close && watched == work.parent->window()) {
            event->ignore();
            work.askclose();
            return true;
        }
        // The pointer's events come to a window first, which hands them to the widget under it:
        // they are let through to the window and held back from every widget but the buttons.
        if (ispointer(type))
            return watched->isWidgetType() && !ondialogbutton(watched);
        if (!isotherinput(type))
            return false;
        if (type == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            work.askstop();
        // An accepted shortcut override tells Qt that the key is no shortcut; a refused drag
        // tells the program it comes from that nothing was dropped.
        event->setAccepted(!isdrag(type));
        return true;
    }

private:
    bool ondialogbutton(QObject *watched) const
    {
        const auto *button = qobject_cast<QAbstractButton *>(watched);
        return button && work.dialog && button->window() == work.dialog.get();
    }

    WorkProgress &work;
};

namespace {

// The dialog is updated and the event loop turned this often (milliseconds): the window stays
// painted, and a stop is heard within this time.
constexpr qint64 updateevery = 50;
constexpr int barsteps = 1000;
// The longest the work waits for its dialog to be painted (milliseconds).
constexpr qint64 exposurewait = 100;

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

// How much of the phase is done. A file that grows while it is read runs past the size it had when
// the read began, and a file of the kernel's says it is empty: neither has a total to count toward.
QString amount(qint64 done, qint64 total)
{
    const QLocale locale;
    if (total <= 0)
        return locale.formattedDataSize(done);
    if (done > total)
        return u"%1, more than the %2 it had: the file is growing"_s.arg(locale.formattedDataSize(done),
                                                                         locale.formattedDataSize(total));
    return u"%1 of %2"_s.arg(locale.formattedDataSize(done), locale.formattedDataSize(total));
}

}  // namespace

WorkProgress::WorkProgress(QWidget *owner, const QString &what, const QString &file)
    : parent(owner)
    , title(what)
    , path(file)
    , gate(std::make_unique<Gate>(*this))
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
    const bool due = !dialog && clock.elapsed() >= delay;
    if (due)
        show(phase, done, total);
    if (due || clock.elapsed() - turnedat >= updateevery)
        turn(phase, done, total);
    stop = stoppable && asked;
    return !stop;
}

void WorkProgress::unstoppable()
{
    // The work goes on to its end now, whatever was asked: what writes over a file must not be
    // told to stop half way.
    stoppable = false;
    asked = false;
    stop = false;
    if (dialog)
        dialog->setCancelButton(nullptr);
}

void WorkProgress::askstop()
{
    if (stoppable)
        asked = true;
}

void WorkProgress::askclose()
{
    closing = true;
    askstop();
}

void WorkProgress::show(Phase phase, qint64 done, qint64 total)
{
    dialog = std::make_unique<Dialog>(*this);
    dialog->setObjectName(u"progress"_s);
    dialog->setWindowTitle(title);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, barsteps);
    dialog->setMinimumWidth(420);
    if (stoppable)
        dialog->addcancel();
    else
        dialog->setCancelButton(nullptr);
    // The wait pointer of the work would hide that the dialog takes the mouse.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    // The keyboard stays with the main window, where the gate holds every key until the work is
    // over: keys typed as the dialog closes then reach the text, not a window that is gone.
    dialog->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    dialog->setAttribute(Qt::WA_ShowWithoutActivating);
    describe(phase, done, total);
    dialog->show();
    awaitexposure();
}

// A window manager puts up a new window's frame first and lets the program paint its inside a
// moment later; the work turns the event loop only every 50 ms, so without this wait the dialog
// would stand empty in its frame for as long.
void WorkProgress::awaitexposure()
{
    QElapsedTimer waited;
    waited.start();
    const QWindow *window = dialog->windowHandle();
    while (window && !window->isExposed() && waited.elapsed() < exposurewait)
        QApplication::processEvents(QEventLoop::AllEvents, int(exposurewait));
}

void WorkProgress::describe(Phase phase, qint64 done, qint64 total)
{
    const QString name = withcontrolpictures(QFileInfo(path).fileName());
    dialog->setLabelText(u"%1 '%2'\n%3: %4"_s.arg(title, name, verbof(phase), amount(done, total)));
    const Share share = shareof(phase);
    dialog->setValue(share.start + int(total > 0 ? share.width * std::min(done, total) / total : share.width));
}

void WorkProgress::turn(Phase phase, qint64 done, qint64 total)
{
    if (dialog)
        describe(phase, done, total);
    // Paints the windows and hears a stop; the gate keeps every other input out.
    QApplication::processEvents();
    turnedat = clock.elapsed();
}
