// Dialog answers for tests: hands out scripted answers in order, records every dialog shown, and
// fails the running test when a dialog comes that the script did not expect. Long work shows the
// real progress dialog, which the test watches and answers through whileworking (WatchingPrompts).
#pragma once

#include "watchedprogress.h"

#include <QStringList>
#include <QTest>

#include <functional>

class ScriptedPrompts final : public WatchingPrompts
{
public:
    // file dialogs: a path, or "" to cancel; questions: "Yes" or "No"; offers: "OK" or the choice
    QStringList answers;
    // "open", "save", "yesno Title: Text", "error: Text", "info Title: Text", "offer Title: Text"
    QStringList shown;
    QStringList folders;  // the folder each file dialog started in
    QStringList alwaysyes;  // titles of questions answered Yes whenever they come, outside the script
    std::function<void()> whilechoosing;  // what the user does while a file dialog is up, if anything

    QString openpath(QWidget *, const QString &folder) override
    {
        shown << QStringLiteral("open");
        folders << folder;
        if (whilechoosing)
            whilechoosing();
        return next();
    }
    QString savepath(QWidget *, const QString &folder) override
    {
        shown << QStringLiteral("save");
        folders << folder;
        if (whilechoosing)
            whilechoosing();
        return next();
    }
    bool yesno(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("yesno %1: %2").arg(title, text);
        return alwaysyes.contains(title) || next() == QStringLiteral("Yes");
    }
    void error(QWidget *, const QString &text) override { shown << QStringLiteral("error: ") + text; }
    void info(QWidget *, const QString &title, const QString &text) override
    {
        shown << QStringLiteral("info %1: %2").arg(title, text);
    }
    bool offer(QWidget *, const QString &title, const QString &text, const QString &choice) override
    {
        shown << QStringLiteral("offer %1: %2").arg(title, text);
        return next() == choice;
    }

private:
    QString next()
    {
        if (answers.isEmpty()) {
            QTest::qFail("a dialog was shown that the test did not expect", __FILE__, __LINE__);
            return {};
        }
        return answers.takeFirst();
    }
};
