// The progress of long work, shown only once the work has run 0.4 s, and the gate that keeps the
// user's input out of the window from the start of the work to its end.
#include "workprogress.h"
#include "prompts.h"
#include "visibletext.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLocale>
#include <QWidget>

#include <algorithm>

using namespace Qt::StringLiterals;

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
    bool ondialogbutton(const QObject *watched) const { return work.dialog && work.dialog->isbutton(watched); }

    WorkProgress &work;
};

namespace {

// The dialog is updated and the event loop turned this often (milliseconds): the window stays
// painted, and a stop is heard within this time.
constexpr qint64 updateevery = 50;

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
    case Progress::copying: return {0, ProgressPrompt::steps};
    case Progress::writing: return {0, ProgressPrompt::steps};
    }
    return {0, ProgressPrompt::steps};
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

WorkProgress::WorkProgress(QWidget *owner, Prompts &dialogs, const QString &what, const QString &file)
    : parent(owner)
    , prompts(dialogs)
    , title(what)
    , name(withcontrolpictures(QFileInfo(file).fileName()))
    , gate(std::make_unique<Gate>(*this))
{
    clock.start();
}

WorkProgress::~WorkProgress() = default;

bool WorkProgress::advance(Phase phase, qint64 done, qint64 total)
{
    if (stop)
        return false;
    const bool due = !dialog && clock.elapsed() >= delay;
    if (due)
        makedialog();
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
        dialog->unstoppable();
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

// The first progress it is given, in the turn that follows, shows it.
void WorkProgress::makedialog()
{
    dialog = prompts.progress(parent, title, stoppable, [this] { askstop(); });
}

QString WorkProgress::label(Phase phase, qint64 done, qint64 total) const
{
    return u"%1 '%2'\n%3: %4"_s.arg(title, name, verbof(phase), amount(done, total));
}

int WorkProgress::value(Phase phase, qint64 done, qint64 total)
{
    const Share share = shareof(phase);
    return share.start + int(total > 0 ? share.width * std::min(done, total) / total : share.width);
}

void WorkProgress::turn(Phase phase, qint64 done, qint64 total)
{
    if (dialog)
        dialog->setprogress(label(phase, done, total), value(phase, done, total));
    // Paints the windows and hears a stop; the gate keeps every other input out.
    QApplication::processEvents();
    turnedat = clock.elapsed();
}
