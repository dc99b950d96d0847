// The real editor binary on X11 under openbox, opening a file through its file dialog as a user
// does, timed to its title and to its text painted.
#include "window.h"

#include "measure.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// A helper program run to its end: its standard output, trimmed; qFatal if it fails.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(30'000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("%s %s failed", qPrintable(program), qPrintable(arguments.join(u' ')));
    return process.readAllStandardOutput().trimmed();
}

// Polls until check holds, for at most 20 s.
void waitfor(const char *what, const std::function<bool()> &check)
{
    if (!waituntil(check, QDeadlineTimer(20'000)))
        qFatal("timed out waiting for %s", what);
}

QString activetitle()
{
    QProcess process;
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(u"xdotool"_s, {u"getactivewindow"_s, u"getwindowname"_s});
    process.waitForFinished(30'000);
    return QString::fromUtf8(process.readAllStandardOutput().trimmed());
}

// A part of the editor's text area that neither the caret on the first line nor the scroll bar
// reaches, grabbed from the X server: what the user sees there.
QImage textpart(WId window)
{
    return QGuiApplication::primaryScreen()->grabWindow(window, 40, 240, 480, 120).toImage();
}

}  // namespace

// The real editor on this process's X server, under openbox, as a user opens a file: a click in the
// text area, Ctrl+O, the path typed into the file dialog, Return. Timed from the Return to the
// window's title naming the file, then to the first grab of the text area that shows what it shows
// once settled. Each poll's own cost is told too.
void childwindowopen(const QString &path, int settlems)
{
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, home.path());
    environment.insert(u"XDG_RUNTIME_DIR"_s, home.path());
    QProcess manager;
    manager.setProcessEnvironment(environment);
    if (const QString failed = startopenbox(manager, QDeadlineTimer(20'000)); !failed.isEmpty())
        qFatal("%s", qPrintable(failed));

    QProcess editor;
    editor.setProcessEnvironment(environment);
    editor.setStandardOutputFile(QProcess::nullDevice());
    editor.start(QStringLiteral(EDITOR_BINARY), QStringList{});
    const QString untitled = u"Quorrel Editor v0.0.1 - Untitled"_s;
    const WId window = run(u"xdotool"_s,
                           {u"search"_s, u"--sync"_s, u"--onlyvisible"_s, u"--name"_s,
                            u"^"_s + QRegularExpression::escape(untitled) + u"$"_s})
                           .split('\n')
                           .value(0)
                           .toULongLong();
    waitfor("the editor to have the keyboard", [&] { return activetitle() == untitled; });
    run(u"xdotool"_s, {u"mousemove"_s, u"--window"_s, QString::number(window), u"400"_s, u"400"_s, u"click"_s, u"1"_s});
    const QImage empty = textpart(window);
    run(u"xdotool"_s, {u"key"_s, u"ctrl+o"_s});
    waitfor("the file dialog", [] { return activetitle() == u"Select file"_s; });
    run(u"xdotool"_s, {u"type"_s, u"--delay"_s, u"5"_s, path});
    // The dialog's completer follows the typing; it has settled long before this.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const QString opened = u"Quorrel Editor v0.0.1 - "_s + path;
    const QStringList name{u"getwindowname"_s, QString::number(window)};
    const auto hashof = [](const QImage &image) { return qHashBits(image.constBits(), size_t(image.sizeInBytes())); };
    QElapsedTimer clock;
    clock.start();
    run(u"xdotool"_s, {u"key"_s, u"Return"_s});
    const qint64 returned = clock.nsecsElapsed();
    // Until a second and a half after the title names the file: a grab every few milliseconds,
    // kept as when it came and a hash of its pixels, and the title asked every 50 ms by xdotool
    // running beside it; a poll in a tighter loop would take the editor's processor. The grab after
    // the last one that differs from the final one is when the text was painted.
    std::vector<std::pair<qint64, size_t>> grabs;
    qint64 titled = -1;
    qint64 lastpoll = -1;
    int titlepolls = 0;
    qint64 polling = 0;  // ns the polls took, start to end
    QProcess poll;
    poll.setStandardErrorFile(QProcess::nullDevice());
    while (titled < 0 || clock.nsecsElapsed() - titled < settlems * 1'000'000LL) {
        const qint64 now = clock.nsecsElapsed();
        grabs.emplace_back(now, hashof(textpart(window)));
        if (titled < 0 && poll.state() == QProcess::NotRunning && (lastpoll < 0 || now - lastpoll > 50'000'000)) {
            lastpoll = now;
            poll.start(u"xdotool"_s, name);
        }
        if (titled < 0 && poll.state() != QProcess::NotRunning && poll.waitForFinished(0)) {
            ++titlepolls;
            polling += clock.nsecsElapsed() - lastpoll;
            if (QString::fromUtf8(poll.readAllStandardOutput().trimmed()) == opened)
                titled = clock.nsecsElapsed();
        }
        if (clock.elapsed() > 120'000)
            qFatal("the window never named the file");
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    const size_t settled = grabs.back().second;
    if (settled == hashof(empty))
        qFatal("the text area shows no text after the open");
    const auto changed
        = std::find_if(grabs.rbegin(), grabs.rend(), [&](const auto &grab) { return grab.second != settled; });
    const qint64 painted = changed == grabs.rend() ? grabs.front().first : changed.base()->first;
    std::vector<double> grabtimes;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer grabbing;
        grabbing.start();
        textpart(window);
        grabtimes.push_back(grabbing.nsecsElapsed() / 1e9);
    }

    report(u"title"_s, titled / 1e9);
    report(u"painted"_s, painted / 1e9);
    report(u"key_cost"_s, returned / 1e9);
    report(u"title_polls"_s, titlepolls);
    report(u"title_cost"_s, polling / 1e9 / titlepolls);
    report(u"grab_cost"_s, median(grabtimes));
    report(u"grab_interval"_s, (grabs.back().first - grabs.front().first) / 1e9 / double(grabs.size() - 1));
    editor.kill();
    editor.waitForFinished();
    manager.terminate();
    manager.waitForFinished();
}

// The real editor opening the file through its window on X11, beside the Open command's own figure
// on the same file (open_SIZE): from Return in the file dialog to the title, and to the text painted.
QList<Row> windowrows(const QString &path, const QString &label, double open, int runs, const XServer &desktop)
{
    const QString name = u"window_open_"_s + label;
    if (desktop.display.isEmpty())
        return {Row{name, 0, 0, 0, u"not measured: Xvfb did not start"_s}};
    for (const QString &tool : {u"openbox"_s, u"xdotool"_s, u"wmctrl"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return {Row{name, 0, 0, 0, u"not measured: no %1"_s.arg(tool)}};
    }
    // How long the text area must stay the same to count as settled: a large file's screen comes
    // after a pause with the progress dialog.
    const int settlems = QFileInfo(path).size() > 100'000'000 ? 1500 : 300;
    const Results results = medians({u"window_open"_s, path, QString::number(settlems)}, runs, desktop.qtenvironment());
    Row painted{name, results[u"painted"_s].first, open, 0,
                u"the editor on X11 (Xvfb, openbox): Return in the file dialog to the first grab of the text "
                "area showing the settled text; floor: open_%1. A grab takes %2 ms, one every %3 ms"_s.arg(label)
                    .arg(results[u"grab_cost"_s].first * 1000, 0, 'f', 1)
                    .arg(results[u"grab_interval"_s].first * 1000, 0, 'f', 1)};
    aimatfloor(painted, 1.3);
    Row title{u"window_title_"_s + label, results[u"title"_s].first, open, 0,
              u"the same to the window's title naming the file, as xdotool getwindowname saw it every 50 ms "
              "(%1 polls of %2 ms each); xdotool key Return took %3 ms"_s.arg(results[u"title_polls"_s].first)
                  .arg(results[u"title_cost"_s].first * 1000, 0, 'f', 1)
                  .arg(results[u"key_cost"_s].first * 1000, 0, 'f', 1)};
    return {title, painted};
}
