// The progress of a long Open, Undo or Save, as the user sees it: nothing for short work, and
// within half a second of the start of long work a modal dialog with the file's name, the bytes done and a bar, and a Cancel button
// (which Escape presses) for as long as the work can still be stopped. The work runs on in this
// thread between the dialog's updates, which keep the window painted; while the dialog is up no
// other command can start.
#pragma once

#include "progress.h"

#include <QElapsedTimer>
#include <QString>

#include <memory>

class QWidget;
class WorkDialog;

class WorkProgress : public Progress
{
public:
    // title says what is done ("Opening"), path to which file.
    WorkProgress(QWidget *parent, const QString &title, const QString &path);
    ~WorkProgress() override;
    WorkProgress(const WorkProgress &) = delete;
    WorkProgress &operator=(const WorkProgress &) = delete;

    bool advance(Phase phase, qint64 done, qint64 total) override;
    void unstoppable() override;
    bool stopped() const { return stop; }

    // Work that has run this long shows the dialog, so that it is up within half a second.
    static constexpr int delay = 400;  // milliseconds

private:
    void show();
    void update(Phase phase, qint64 done, qint64 total);

    QWidget *parent;
    QString title;
    QString path;
    QElapsedTimer clock;
    qint64 shownat = -1;  // when the dialog was last updated; -1: not shown yet
    std::unique_ptr<WorkDialog> dialog;
    bool stoppable = true;
    bool stop = false;
};
