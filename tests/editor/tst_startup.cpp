// The real program started as a process in a scratch working directory, in a private X server:
// the notice, then either its window and a running event loop, or an error on standard error with
// exit status 1 and no window.
#include "scratchfiles.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString editor = QStringLiteral(EDITOR_BINARY);
const QString sourceroot = QStringLiteral(SOURCE_ROOT);

const QByteArray notice = "Quorrel Editor v0.0.1  Copyright (C) 2026 The Quorrel Editor developers\n"
                          "This program comes with ABSOLUTELY NO WARRANTY.\n"
                          "This is free software, and you are welcome to redistribute it\n"
                          "under certain conditions; see Help, License for details.\n"
                          "\n";

const QByteArray goodconfig = R"({"Editor_Font": "DejaVu Sans Mono", "Editor_Font_Size": 12,
 "Editor_Color": "#ffffff", "Editor_Font_Color": "#000000"})";

const QByteArray noconfig = "<no CONFIG directory>";

QByteArray withkey(const char *key, const QByteArray &value)
{
    QByteArray json = goodconfig;
    const qsizetype start = json.indexOf(QByteArray("\"") + key + "\"") + qstrlen(key) + 4;
    const qsizetype end = json.indexOf(json.indexOf(',', start) > 0 ? ',' : '}', start);
    return json.replace(start, end - start, value);
}

QByteArray withoutkey(const char *key)
{
    QByteArray json = withkey(key, "0");
    return json.replace(QByteArray("\"") + key + "\": 0", "\"Unused\": 0");
}

// How a started editor came out: it ended by itself, or it showed its window (and then ended with
// status 0 when the window manager asked it to close), or it did neither within a minute.
enum class Outcome { Ended, WindowShown, Hung };

struct Run
{
    Outcome outcome = Outcome::Hung;
    int status = -1;  // the exit status; after WindowShown, the one the close request ended it with
    QByteArray output;  // standard output and standard error, in the order they came
};

// A private X server (Xvfb) with a window manager (openbox), where a good start is an event that
// can be waited for: the editor's window appears with its title, and a close request sent through
// the window manager ends the editor with status 0, which only a running event loop can do.
class Desktop
{
public:
    enum WindowManager {
        openbox,
        losingfirstrequests,  // loses the first request of each window to be shown
    };

    // Starts the server and the window manager; empty on success, otherwise what is missing.
    QString setup(WindowManager kind = openbox)
    {
        const QDeadlineTimer deadline(timeout);
        if (const QString failed = xserver.start(deadline); !failed.isEmpty())
            return failed;
        windowmanager.setProcessEnvironment(xserver.environment());
        windowmanager.setStandardErrorFile(QProcess::nullDevice());
        return kind == openbox ? startopenbox(windowmanager, deadline) : startlossy(deadline);
    }

    ~Desktop()
    {
        // Terminated, not killed, so that it lets go of the display; the server goes after it.
        windowmanager.terminate();
        if (!windowmanager.waitForFinished())
            windowmanager.kill();
    }

    Run start(const QString &program, const QString &workdir) const
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setWorkingDirectory(workdir);
        QProcessEnvironment settings = xserver.qtenvironment();
        const QTemporaryDir runtime;  // private to the user, as Qt wants it
        settings.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
        process.setProcessEnvironment(settings);
        process.start(program, {});
        Run run;
        if (!process.waitForStarted())
            return run;
        const QString pid = QString::number(process.processId());
        QString window;
        const QDeadlineTimer deadline(timeout);
        waituntil(
            [&] {
                if (process.waitForFinished(50) || process.state() == QProcess::NotRunning)
                    return true;
                window = tool(u"xdotool"_s,
                              {u"search"_s, u"--all"_s, u"--onlyvisible"_s, u"--pid"_s, pid, u"--name"_s,
                               u"^Quorrel Editor v0\\.0\\.1 - Untitled$"_s})
                             .value_or(QString())
                             .section(u'\n', 0, 0);
                return !window.isEmpty();
            },
            deadline);
        if (process.state() == QProcess::NotRunning) {
            run.outcome = Outcome::Ended;
        } else if (!window.isEmpty()) {
            tool(u"wmctrl"_s, {u"-i"_s, u"-c"_s, window});
            if (process.waitForFinished(timeout))
                run.outcome = Outcome::WindowShown;
        }
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
        run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.output = process.readAll();
        return run;
    }

private:
    static constexpr int timeout = 60'000;  // only a fault takes this long, however loaded the machine

    QString startlossy(QDeadlineTimer deadline)
    {
        windowmanager.start(QStringLiteral(LOSSY_WINDOW_MANAGER), {});
        const auto ready = [this] {
            windowmanager.waitForReadyRead(50);
            return windowmanager.state() == QProcess::NotRunning || windowmanager.canReadLine();
        };
        if (!waituntil(ready, deadline) || windowmanager.readLine() != "ready\n")
            return u"the window manager that loses requests never took charge of the display %1"_s.arg(xserver.display);
        return {};
    }

    // Runs a command on this display; its standard output when it succeeds.
    std::optional<QString> tool(const QString &program, const QStringList &arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(xserver.environment());
        process.start(program, arguments);
        if (!process.waitForFinished(timeout) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0)
            return std::nullopt;
        return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
    }

    XServer xserver;
    QProcess windowmanager;
};

const char *describe(Outcome outcome)
{
    switch (outcome) {
    case Outcome::Ended: return "ended by itself";
    case Outcome::WindowShown: return "showed its window";
    case Outcome::Hung: break;
    }
    return "neither ended nor showed its window, or did not end when asked to close it";
}

}  // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void configuration_data();
    void configuration();
    void configurationIsFoundInTheWorkingDirectoryOnly();
    void hostileConfiguration_data();
    void hostileConfiguration();
    void aLostRequestToShowTheWindowIsMadeAgain();

private:
    Desktop desktop;
};

void tst_Startup::initTestCase()
{
    const QString missing = desktop.setup();
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

void tst_Startup::configuration_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("icon");
    QTest::addColumn<QByteArray>("error");  // empty: the editor starts

    const QByteArray path = "quorrel-editor: CONFIG/config.json: ";
    QTest::newRow("good") << goodconfig << true << QByteArray();
    QTest::newRow("extra keys ignored") << QByteArray(
        R"({"Theme": [1, 2], "Editor_Font_Color": "#102030", "Editor_Color": "white",
                         "Editor_Font_Size": 9, "Editor_Font": "No Such Family", "Zoom": null})")
                                        << true << QByteArray();
    for (const char *key : {"Editor_Font", "Editor_Font_Size", "Editor_Color", "Editor_Font_Color"})
        QTest::addRow("%s missing", key) << withoutkey(key) << true << path + "the key \"" + key + "\" is missing";
    QTest::newRow("two keys missing") << QByteArray(R"({"Editor_Font": "x", "Editor_Font_Size": 3})") << true
                                      << path + "the key \"Editor_Color\" is missing\n" + path
            + "the key \"Editor_Font_Color\" is missing";
    QTest::newRow("invalid JSON") << QByteArray("{\n  \"Editor_Font\": \"x\",\n  oops\n}") << true
                                  << path + "not valid JSON at line 3, column 4: unterminated object";
    QTest::newRow("array at top level") << QByteArray("[1, 2]") << true << path + "the top level must be a JSON object";
    QTest::newRow("font is a number") << withkey("Editor_Font", "12") << true
                                      << path + "\"Editor_Font\" must be a string, not a number";
    QTest::newRow("size is a string") << withkey("Editor_Font_Size", "\"12\"") << true
                                      << path + "\"Editor_Font_Size\" must be a positive whole number, not a string";
    QTest::newRow("size is zero") << withkey("Editor_Font_Size", "0") << true
                                  << path + "\"Editor_Font_Size\" must be a positive whole number, not 0";
    QTest::newRow("size is fractional") << withkey("Editor_Font_Size", "10.5") << true
                                        << path + "\"Editor_Font_Size\" must be a positive whole number, not 10.5";
    QTest::newRow("colour is not a colour")
        << withkey("Editor_Color", "\"#12345z\"") << true << path + "\"Editor_Color\" is not a colour: \"#12345z\"";
    QTest::newRow("colour with a line break")
        << withkey("Editor_Color", "\"#12\n34\"") << true << path + "\"Editor_Color\" is not a colour: \"#12\u240A34\"";
    QTest::newRow("colour with a quote, a backslash and control characters")
        << withkey("Editor_Font_Color", "\"\\\"#1\\\\\\t2\\u001b[31m3\x7F\\u0000\"") << true
        << path
            + "\"Editor_Font_Color\" is not a colour: \"\\\"#1\\\\\u2409"
              "2\u241B[31m3\u2421\u2400\" (use";
    // Cut after 60 characters, the last of them a character outside the BMP that must not be split.
    QTest::newRow("colour of 900 KB") << withkey(
        "Editor_Color", "\"#" + QByteArray(58, 'a') + "\U0001F600" + QByteArray(921540, 'b') + "\"")
                                      << true
                                      << path + "\"Editor_Color\" is not a colour: \"#" + QByteArray(58, 'a')
            + "\U0001F600\u2026\" (921600 characters) "
              "(use a form such as \"#1e1e1e\")\n";
    QTest::newRow("colour is an array") << withkey("Editor_Font_Color", "[0, 0, 0]") << true
                                        << path + "\"Editor_Font_Color\" must be a string, not an array";
    QTest::newRow("invalid UTF-8") << QByteArray("{\"Editor_Font\": \"\xFF\"}") << true
                                   << QByteArray(
                                          "quorrel-editor: Cannot read 'CONFIG/config.json': invalid UTF-8 byte 0xff");
    QTest::newRow("no CONFIG directory")
        << noconfig << true << QByteArray("quorrel-editor: [Errno 2] No such file or directory: 'CONFIG/config.json'");
    QTest::newRow("no icon") << goodconfig << false
                             << QByteArray(
                                    "quorrel-editor: Cannot load the icon 'assets/graphics/icon.png': File not found");
}

void tst_Startup::configuration()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, icon);
    QFETCH(QByteArray, error);
    QTemporaryDir work;
    if (config != noconfig)
        put(work.filePath(u"CONFIG/config.json"_s), config);
    if (icon)
        QVERIFY(
            QDir().mkpath(work.filePath(u"assets/graphics"_s))
            && QFile::copy(sourceroot + u"/assets/graphics/icon.png"_s, work.filePath(u"assets/graphics/icon.png"_s)));

    const Run run = desktop.start(editor, work.path());
    QVERIFY2(run.output.startsWith(notice), run.output.constData());
    QCOMPARE(run.output.count(notice), 1);
    if (error.isEmpty()) {
        QVERIFY2(run.outcome == Outcome::WindowShown, describe(run.outcome));
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.output.contains("quorrel-editor:"), run.output.constData());
    } else {
        QVERIFY2(run.outcome == Outcome::Ended, describe(run.outcome));
        QCOMPARE(run.status, 1);
        const QByteArray after = run.output.mid(notice.size());
        QVERIFY2(after.startsWith(error), after.constData());
    }
}

// A CONFIG folder beside the executable does not count: only the working directory's does.
void tst_Startup::configurationIsFoundInTheWorkingDirectoryOnly()
{
    QTemporaryDir scratch;
    const QString bin = scratch.filePath(u"bin"_s);
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(scratch.filePath(u"work"_s)));
    QVERIFY(QFile::copy(editor, bin + u"/quorrel-editor"_s));
    put(bin + u"/CONFIG/config.json"_s, goodconfig);

    const Run run = desktop.start(bin + u"/quorrel-editor"_s, scratch.filePath(u"work"_s));
    QVERIFY2(run.outcome == Outcome::Ended, describe(run.outcome));
    QCOMPARE(run.status, 1);
    QCOMPARE(run.output, notice + "quorrel-editor: [Errno 2] No such file or directory: 'CONFIG/config.json'\n");
}

void tst_Startup::hostileConfiguration_data()
{
    QTest::addColumn<QString>("kind");  // what stands at CONFIG/config.json: "file", "fifo" or "folder"
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("error");

    const QByteArray path = "quorrel-editor: CONFIG/config.json: ";
    QTest::newRow("10 MB") << u"file"_s << withkey("Editor_Font", "\"" + QByteArray(10 << 20, 'x') + "\"")
                           << path + QByteArray::number(qsizetype(withkey("Editor_Font", "\"\"").size() + (10 << 20)))
            + " bytes is too large for a configuration file (at most 1048576)\n";
    QTest::newRow("nested 100,000 deep") << u"file"_s << QByteArray(100000, '[') + QByteArray(100000, ']')
                                         << path
            + "not valid JSON at line 1, column 1026: too deeply nested document\n";
    QTest::newRow("NUL bytes") << u"file"_s << QByteArray("{\"Editor_Font\": \0\"x\"}", 20)
                               << path + "not valid JSON at line 1, column 17: illegal number\n";
    QTest::newRow("invalid UTF-8 in a key")
        << u"file"_s
        << QByteArray("{\n\"Editor_\xC3"
                      "(Font\": 1}")
        << QByteArray("quorrel-editor: Cannot read 'CONFIG/config.json': invalid UTF-8 byte 0xc3 at line 2, "
                      "column 9 (byte offset 10)\n");
    QTest::newRow("FIFO") << u"fifo"_s << QByteArray() << path + "not a regular file\n";
    QTest::newRow("folder") << u"folder"_s << QByteArray()
                            << QByteArray("quorrel-editor: [Errno 21] Is a directory: 'CONFIG/config.json'\n");
}

// Whatever stands where the configuration should be: one clear line and status 1, never a hang.
void tst_Startup::hostileConfiguration()
{
    QFETCH(QString, kind);
    QFETCH(QByteArray, config);
    QFETCH(QByteArray, error);
    QTemporaryDir work;
    const QString path = work.filePath(u"CONFIG/config.json"_s);
    if (kind == u"file"_s)
        put(path, config);
    else if (kind == u"fifo"_s)
        QVERIFY(QDir().mkpath(work.filePath(u"CONFIG"_s)) && ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
    else
        QVERIFY(QDir().mkpath(path));

    const Run run = desktop.start(editor, work.path());
    QVERIFY2(run.outcome == Outcome::Ended, describe(run.outcome));
    QCOMPARE(run.status, 1);
    QVERIFY(run.output.startsWith(notice));
    QCOMPARE(run.output.mid(notice.size()), error);
}

// A window manager may lose the window's first request to be shown (openbox does while it is still
// starting, slowly on a machine whose font caches are not built yet): the editor then asks again
// rather than wait for good with no window.
void tst_Startup::aLostRequestToShowTheWindowIsMadeAgain()
{
    Desktop losing;
    const QString missing = losing.setup(Desktop::losingfirstrequests);
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    const Run run = losing.start(editor, sourceroot);
    QVERIFY2(run.outcome == Outcome::WindowShown, qPrintable(describe(run.outcome) + u"\n"_s + run.output));
    QCOMPARE(run.status, 0);
}

QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
