// The private X servers of the x11_ figures and of the real window.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

using namespace Qt::StringLiterals;

// A private X server for what a desktop has and the offscreen platform lacks: the primary selection,
// which a selection made with the keys or the mouse becomes. No display when Xvfb cannot start.
class XServer
{
public:
    XServer()
    {
        server.setStandardErrorFile(QProcess::nullDevice());
        server.start(u"Xvfb"_s,
                     {u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s, u"1280x1024x24"_s, u"-nolisten"_s, u"tcp"_s});
        // Xvfb writes its display number once it takes connections.
        while (server.waitForStarted() && !server.canReadLine() && server.waitForReadyRead(10'000)) {}
        if (server.canReadLine())
            display = u":"_s + QString::fromLatin1(server.readLine().trimmed());
    }
    ~XServer()
    {
        server.terminate();
        server.waitForFinished();
    }

    // The environment of a measurement on the X11 platform of this server.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        environment.insert(u"DISPLAY"_s, display);
        return environment;
    }

    QString display;  // empty: no server

private:
    QProcess server;
};
