// Every dialog the editor window shows, behind one small interface: the program shows the real Qt
// dialogs (QtPrompts), tests hand out scripted answers and watch what long work shows.
#pragma once

#include <QString>

#include <functional>
#include <memory>

class QObject;
class QWidget;

// The dialog of long work: a label that says what is done, and a bar of steps. It asks nothing; it
// only ever tells the work, by the stop the work handed it, that the user wants the work stopped.
class ProgressPrompt
{
public:
    static constexpr int steps = 1000;

    virtual ~ProgressPrompt() = default;
    // The first call shows the dialog.
    virtual void setprogress(const QString &label, int value) = 0;
    // From here the work cannot stop: nothing offers to stop it any more.
    virtual void unstoppable() = 0;
    // One of the dialog's own buttons, which the pointer still reaches while the work keeps every
    // other input out of the windows.
    virtual bool isbutton(const QObject *target) const = 0;
};

class Prompts
{
public:
    virtual ~Prompts() = default;

    // The file dialogs start in folder.
    virtual QString openpath(QWidget *parent, const QString &folder) = 0;  // the chosen existing file; empty: cancelled
    virtual QString savepath(QWidget *parent, const QString &folder) = 0;  // the chosen file to write; empty: cancelled
    // No is the default answer, and Escape's, so that a stray Enter changes nothing; true: Yes.
    virtual bool yesno(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void error(QWidget *parent, const QString &text) = 0;  // the "Exception" box
    virtual void info(QWidget *parent, const QString &title, const QString &text) = 0;
    // An information box with OK, the default answer and Escape's, and one more button labelled
    // choice, which offers what the text says can be done; true: that button was chosen.
    virtual bool offer(QWidget *parent, const QString &title, const QString &text, const QString &choice) = 0;
    // The dialog of long work, shown from the first progress it is given until the prompt is destroyed.
    // stoppable: it offers to stop the work, and calls stop each time the user asks for that.
    virtual std::unique_ptr<ProgressPrompt> progress(QWidget *parent, const QString &title, bool stoppable,
                                                     std::function<void()> stop)
        = 0;
};
