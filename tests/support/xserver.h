// A private X server (Xvfb) on a display it picks itself, for what a desktop has and the offscreen
// platform lacks: real windows, a window manager, the primary selection; and openbox started on it.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <functional>

class XServer
{
public:
    XServer() = default;
    XServer(const XServer &) = delete;
    XServer &operator=(const XServer &) = delete;
    // Terminated, not killed, so that the server removes its lock file.
    ~XServer()
    {
        server.terminate();
        if (!server.waitForFinished())
            server.kill();
    }

    // Starts the server; empty once it takes connections, otherwise what went wrong.
    QString start(QDeadlineTimer deadline)
    {
        // -displayfd 1: the server picks a free display and writes its number on standard output
        // once it takes connections.
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                      QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!server.waitForStarted())
            return QStringLiteral("cannot start Xvfb (tools/install-deps --tests installs it)");
        QByteArray number;
        for (;;) {
            server.waitForReadyRead(50);
            number += server.readAllStandardOutput();
            if (number.contains('\n'))
                break;
            if (deadline.hasExpired())
                return QStringLiteral("Xvfb never said which display it serves");
        }
        display = QStringLiteral(":") + QString::fromLatin1(number.trimmed());
        return {};
    }

    // The environment of a program on this server's display.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment settings = QProcessEnvironment::systemEnvironment();
        settings.insert(QStringLiteral("DISPLAY"), display);
        return settings;
    }
    // The same for a Qt program, on Qt's X11 platform.
    QProcessEnvironment qtenvironment() const
    {
        QProcessEnvironment settings = environment();
        settings.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        return settings;
    }

    QString display;  // empty until the server takes connections

private:
    QProcess server;
};

// Asks for condition every 50 ms until it holds; false when the deadline passed first.
inline bool waituntil(const std::function<bool()> &condition, QDeadlineTimer deadline)
{
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

// Starts openbox as manager, whose environment names the display, and waits until it has taken
// charge of the display; empty then, otherwise what went wrong. openbox names itself on the display
// before it has finished starting, and may lose a window shown in between; its startup command runs
// once it has.
inline QString startopenbox(QProcess &manager, QDeadlineTimer deadline)
{
    const QTemporaryDir marks;
    const QString started = marks.filePath(QStringLiteral("window manager started"));
    const QStringList arguments{QStringLiteral("--startup"), QStringLiteral("touch '%1'").arg(started)};
    manager.setStandardOutputFile(QProcess::nullDevice());
    manager.setStandardErrorFile(QProcess::nullDevice());
    manager.start(QStringLiteral("openbox"), arguments);
    if (!manager.waitForStarted())
        return QStringLiteral("cannot start openbox (tools/install-deps --tests installs it)");
    // On a loaded machine openbox has been seen to give up while starting: it is started again.
    const auto incharge = [&] {
        if (manager.state() == QProcess::NotRunning)
            manager.start(QStringLiteral("openbox"), arguments);
        return QFile::exists(started);
    };
    if (!waituntil(incharge, deadline))
        return QStringLiteral("openbox never took charge of the display %1")
            .arg(manager.processEnvironment().value(QStringLiteral("DISPLAY")));
    return {};
}
