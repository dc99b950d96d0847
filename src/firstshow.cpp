#include "firstshow.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace FirstShow {

namespace {

// Lives until the window has been on screen once, or the tries are used up.
class Retry : public QObject
{
public:
    explicit Retry(QWidget &shown)
        : QObject(&shown)
        , window(shown)
    {
        window.windowHandle()->installEventFilter(this);
        connect(&timer, &QTimer::timeout, this, &Retry::again);
        timer.start(retryevery);
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Expose && window.windowHandle()->isExposed())
            done();
        return false;
    }

private:
    void again()
    {
        if (left-- == 0 || !window.isVisible()) {
            done();
            return;
        }
        // Withdrawn and shown again: a new request, which the window manager now hears.
        window.hide();
        window.show();
    }

    void done()
    {
        timer.stop();
        window.windowHandle()->removeEventFilter(this);
        deleteLater();
    }

    QWidget &window;
    QTimer timer;
    int left = retries;
};

}  // namespace

void show(QWidget &window)
{
    window.show();
    if (!window.windowHandle()->isExposed())
        new Retry(window);
}

}  // namespace FirstShow
