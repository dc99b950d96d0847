// The real dialog of long work: the label and bar the work hands it, and a Cancel button for as
// long as the work can still stop.
#pragma once

#include "prompts.h"

#include <QProgressDialog>

#include <functional>

class ProgressDialog final
    : public QProgressDialog
    , public ProgressPrompt
{
public:
    ProgressDialog(QWidget *parent, const QString &title, bool stoppable, std::function<void()> stop);
    ~ProgressDialog() override;
    ProgressDialog(const ProgressDialog &) = delete;
    ProgressDialog &operator=(const ProgressDialog &) = delete;

    // The first call shows the dialog, and returns once it is painted: the work that shows it
    // turns the event loop only now and then.
    void setprogress(const QString &label, int value) override;
    void unstoppable() override;
    bool isbutton(const QObject *target) const override;

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void addcancel();
    void awaitexposure();

    std::function<void()> stop;
    bool updated = false;
};
