// The real dialogs: the platform's file dialogs, Qt's message boxes and the progress dialog.
#pragma once

#include "prompts.h"

// Keeps no state of its own: each call builds its dialog afresh, and all but progress() run it in
// a nested event loop until the user answers.
class QtPrompts final : public Prompts
{
public:
    QString openpath(QWidget *parent, const QString &folder) override;
    QString savepath(QWidget *parent, const QString &folder) override;
    bool yesno(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &text) override;
    void info(QWidget *parent, const QString &title, const QString &text) override;
    bool offer(QWidget *parent, const QString &title, const QString &text, const QString &choice) override;
    // The caller owns the dialog, and destroying it also takes back the arrow pointer its
    // constructor set.
    std::unique_ptr<ProgressPrompt> progress(QWidget *parent, const QString &title, bool stoppable,
                                             std::function<void()> stop) override;
};
