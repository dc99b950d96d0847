// Every modal question the editor window asks, behind one small interface: the program shows the
// real Qt dialogs (QtPrompts), tests hand out scripted answers.
#pragma once

#include <QString>

class QWidget;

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
    // choice, which offers what the text says can be done; true: that button was chosen. Prompts
    // that offer no choices show the text as information.
    virtual bool offer(QWidget *parent, const QString &title, const QString &text, const QString & /*choice*/)
    {
        info(parent, title, text);
        return false;
    }
};
