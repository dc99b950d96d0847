// The progress of a long Open, Undo or Save, as the user sees it: nothing for short work, and
// within half a second of the start of long work a dialog with the file's name, the bytes done and a bar, and a Cancel button
// for as long as the work can still be stopped. The work runs on in this thread and turns the event
// loop every 50 ms from its start, which keeps the window painted; meanwhile no key, click, drop or
// context menu reaches any window but the dialog's buttons. Only a deliberate stop stops the work:
// Escape pressed in any window, a click on Cancel, closing the dialog, or closing the main window,
// which the owner then closes for good once the work is over.
#pragma once

#include "document/progress.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class ProgressPrompt;
class Prompts;
class QWidget;

class WorkProgress : public Progress
{
public:
    // title says what is done ("Opening"), path to which file; parent is the main window, over
    // which prompts shows the dialog.
    WorkProgress(QWidget *parent, Prompts &prompts, const QString &title, const QString &path);
    ~WorkProgress() override;
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    bool advance(Phase phase, qint64 done, qint64 total) override;
    void unstoppable() override;
    bool stopped() const { return stop; }
    // The main window was asked to close while the work ran: the work stopped if it still could,
    // and the window is to close as soon as the work is over.
    bool closeasked() const { return closing; }

    // Work that has run this long shows the dialog, so that it is up within half a second.
    static constexpr int delay = 400;  // milliseconds

private:
    class Gate;

    void makedialog();
    QString label(Phase phase, qint64 done, qint64 total) const;
    static int value(Phase phase, qint64 done, qint64 total);
    void turn(Phase phase, qint64 done, qint64 total);
    void askstop();
    void askclose();

    QWidget *parent;
    Prompts &prompts;
    QString title;
    QString name;  // of the file, as the dialog shows it
    QElapsedTimer clock;
    qint64 turnedat = 0;  // when the event loop last turned
    std::unique_ptr<ProgressPrompt> dialog;
    std::unique_ptr<Gate> gate;
    bool stoppable = true;
    bool asked = false;  // the user asked to stop
    bool closing = false;
    bool stop = false;
};
