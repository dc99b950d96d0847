// The real progress dialog of long work, watched: the test or the benchmark that gave the prompt is
// handed the dialog each time it shows something new (as it first shows, and at every change of its
// label or bar), and acts on it as a user would: Escape, Cancel, closing it, typing on.
#pragma once

#include "progressdialog.h"
#include "prompts.h"

#include <functional>

class WatchedProgress final : public ProgressPrompt
{
public:
    using Watch = std::function<void(QProgressDialog *)>;

    // showing counts the dialogs shown now.
    WatchedProgress(Watch watch, int &showing, QWidget *parent, const QString &title, bool stoppable,
                    std::function<void()> stop)
        : dialog(parent, title, stoppable, std::move(stop))
        , watching(std::move(watch))
        , count(showing)
    {
        ++count;
    }
    ~WatchedProgress() override { --count; }
    WatchedProgress(const WatchedProgress &) = delete;
    WatchedProgress &operator=(const WatchedProgress &) = delete;

    void setprogress(const QString &label, int value) override
    {
        const bool changed = !updated || label != dialog.labelText() || value != dialog.value();
        updated = true;
        dialog.setprogress(label, value);
        if (changed)
            sighted();
    }
    void unstoppable() override { dialog.unstoppable(); }
    bool isbutton(const QObject *target) const override { return dialog.isbutton(target); }

private:
    void sighted()
    {
        if (watching)
            watching(&dialog);
    }

    ProgressDialog dialog;
    Watch watching;
    int &count;
    bool updated = false;
};

// The stand-ins for the real dialogs that tests and the benchmark give the editor share this: long
// work shows the real progress dialog, watched by whileworking.
class WatchingPrompts : public Prompts
{
public:
    WatchedProgress::Watch whileworking;  // what the user sees and does while long work shows its progress
    int progressshown = 0;  // progress dialogs shown in all
    int progressshowing = 0;  // and still showing now

    std::unique_ptr<ProgressPrompt> progress(QWidget *parent, const QString &title, bool stoppable,
                                             std::function<void()> stop) override
    {
        ++progressshown;
        return std::make_unique<WatchedProgress>(whileworking, progressshowing, parent, title, stoppable,
                                                 std::move(stop));
    }
};
