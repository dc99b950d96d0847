// The real program started as a process in a scratch working directory: the notice, then either a
// running editor or an error on standard error with exit status 1 and no window.
#include "scratchfiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Both strings come from macros that the build must define as string literals, because
// QStringLiteral takes nothing else. The first is the program every run starts or copies; the
// second is the tree the icon is copied from.
const QString editor = QStringLiteral(EDITOR_BINARY);
const QString sourceroot = QStringLiteral(SOURCE_ROOT);

// Compared byte for byte, closing blank line included. The tests cut this many bytes off the
// output to reach the error text, so a changed notice must be changed here too.
const QByteArray notice = "Quorrel Editor v0.0.1  Copyright (C) 2026 The Quorrel Editor developers\n"
                          "This program comes with ABSOLUTELY NO WARRANTY.\n"
                          "This is free software, and you are welcome to redistribute it\n"
                          "under certain conditions; see Help, License for details.\n"
                          "\n";

// withkey() edits this text by position. Keep one space after each colon and no comma or closing
// brace inside a value.
const QByteArray goodconfig = R"({"Editor_Font": "DejaVu Sans Mono", "Editor_Font_Size": 12,
 "Editor_Color": "#ffffff", "Editor_Font_Color": "#000000"})";

// A marker, not file content: configuration() compares against it and then creates no CONFIG
// folder at all.
const QByteArray noconfig = "<no CONFIG directory>";

// Replaces one value in goodconfig, found by searching for the key in its quotes, so Editor_Font
// does not match Editor_Font_Size. The 4 skips two quotes, the colon and the space: for
// Editor_Font, found at index 1, the value starts at 1 + 11 + 4 = 16. It ends at the next comma,
// or at the brace for the last key. The key must be in goodconfig, and value is raw JSON, so a
// string brings its own quotes.
QByteArray withkey(const char *key, const char *value)
{
    QByteArray json = goodconfig;
    const qsizetype start = json.indexOf(QByteArray("\"") + key + "\"") + qstrlen(key) + 4;
    const qsizetype end = json.indexOf(json.indexOf(',', start) > 0 ? ',' : '}', start);
    return json.replace(start, end - start, value);
}

// Renames the key instead of cutting it out, so the commas stay right and the JSON stays valid.
// Setting the value to 0 first gives the replacement a fixed text to look for, whatever the value
// was.
QByteArray withoutkey(const char *key)
{
    QByteArray json = withkey(key, "0");
    return json.replace(QByteArray("\"") + key + "\": 0", "\"Unused\": 0");
}

struct Run
{
    // Stays -1 when the program could not be started, which no test accepts. It means something
    // only when running is false, since a killed process has no exit status of its own.
    int status = -1;
    bool running = false;    // still up after start-up: the window is shown and the loop runs
    QByteArray output;       // standard output and standard error, in the order they came
};

Run start(const QString &program, const QString &workdir)
{
    // Channels, working directory and environment must all be set before start(). Merging the
    // channels is what lets the tests check that the notice comes before an error.
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setWorkingDirectory(workdir);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Must outlive the process, as its folder is deleted when this object goes out of scope.
    const QTemporaryDir runtime;  // private to the user, as Qt wants it
    environment.insert(u"XDG_RUNTIME_DIR"_s, runtime.path());
    process.setProcessEnvironment(environment);
    process.start(program, {});
    Run run;
    if (!process.waitForStarted())
        return run;
    // A failing start-up ends at once; one that gets through keeps running until it is stopped.
    run.running = !process.waitForFinished(3000);
    if (run.running) {
        // The second wait reaps the killed process, so that its output is complete and QProcess is
        // not destroyed while its child still runs.
        process.kill();
        process.waitForFinished();
    }
    run.status = process.exitCode();
    run.output = process.readAll();
    return run;
}

}  // namespace

class tst_Startup : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs each function with the one of the same name plus _data, and calls it once for
    // every row added there.
    void configuration_data();
    void configuration();
    void configurationIsFoundInTheWorkingDirectoryOnly();
    void hostileConfiguration_data();
    void hostileConfiguration();
};

void tst_Startup::configuration_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("icon");
    // Otherwise the beginning of what follows the notice; a row may leave out the end of the
    // message.
    QTest::addColumn<QByteArray>("error");  // empty: the editor starts

    const QByteArray path = "quorrel-editor: CONFIG/config.json: ";
    QTest::newRow("good") << goodconfig << true << QByteArray();
    QTest::newRow("extra keys ignored")
        << QByteArray(R"({"Theme": [1, 2], "Editor_Font_Color": "#102030", "Editor_Color": "white",
                         "Editor_Font_Size": 9, "Editor_Font": "No Such Family", "Zoom": null})")
        << true << QByteArray();
    for (const char *key : {"Editor_Font", "Editor_Font_Size", "Editor_Color", "Editor_Font_Color"})
        QTest::addRow("%s missing", key) << withoutkey(key) << true << path + "the key \"" + key + "\" is missing";
    // Every missing key gets its own line with the full prefix, so one run reports both.
    QTest::newRow("two keys missing") << QByteArray(R"({"Editor_Font": "x", "Editor_Font_Size": 3})") << true
                                      << path + "the key \"Editor_Color\" is missing\n" + path
                                             + "the key \"Editor_Font_Color\" is missing";
    QTest::newRow("invalid JSON") << QByteArray("{\n  \"Editor_Font\": \"x\",\n  oops\n}") << true
                                  << path + "not valid JSON at line 3, column 4: unterminated object";
    QTest::newRow("array at top level") << QByteArray("[1, 2]") << true
                                        << path + "the top level must be a JSON object";
    QTest::newRow("font is a number") << withkey("Editor_Font", "12") << true
                                      << path + "\"Editor_Font\" must be a string, not a number";
    QTest::newRow("size is a string") << withkey("Editor_Font_Size", "\"12\"") << true
                                      << path + "\"Editor_Font_Size\" must be a positive whole number, not a string";
    QTest::newRow("size is zero") << withkey("Editor_Font_Size", "0") << true
                                  << path + "\"Editor_Font_Size\" must be a positive whole number, not 0";
    QTest::newRow("size is fractional") << withkey("Editor_Font_Size", "10.5") << true
                                        << path + "\"Editor_Font_Size\" must be a positive whole number, not 10.5";
    QTest::newRow("colour is not a colour") << withkey("Editor_Color", "\"#12345z\"") << true
                                            << path + "\"Editor_Color\" is not a colour: \"#12345z\"";
    // The file holds a real line break inside the string, while the message must show it as a
    // backslash and n, which keeps the error on one line.
    QTest::newRow("colour with a line break") << withkey("Editor_Color", "\"#12\n34\"") << true
                                              << path + "\"Editor_Color\" is not a colour: \"#12\\n34\"";
    QTest::newRow("colour is an array") << withkey("Editor_Font_Color", "[0, 0, 0]") << true
                                        << path + "\"Editor_Font_Color\" must be a string, not an array";
    QTest::newRow("invalid UTF-8") << QByteArray("{\"Editor_Font\": \"\xFF\"}") << true
                                   << QByteArray("quorrel-editor: Cannot read 'CONFIG/config.json': invalid UTF-8 byte 0xff");
    QTest::newRow("no CONFIG directory") << noconfig << true
                                         << QByteArray("quorrel-editor: [Errno 2] No such file or directory: 'CONFIG/config.json'");
    QTest::newRow("no icon") << goodconfig << false
                             << QByteArray("quorrel-editor: Cannot load the icon 'assets/graphics/icon.png': File not found");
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
        QVERIFY(QDir().mkpath(work.filePath(u"assets/graphics"_s))
                && QFile::copy(sourceroot + u"/assets/graphics/icon.png"_s, work.filePath(u"assets/graphics/icon.png"_s)));

    const Run run = start(editor, work.path());
    QVERIFY2(run.output.startsWith(notice), run.output.constData());
    // startsWith() alone would let a notice printed twice pass.
    QCOMPARE(run.output.count(notice), 1);
    // The empty case needs its own branch: every text starts with an empty error, so the prefix
    // check below would prove nothing.
    if (error.isEmpty()) {
        QVERIFY2(run.running, run.output.constData());
        QVERIFY2(!run.output.contains("quorrel-editor:"), run.output.constData());
    } else {
        QVERIFY(!run.running);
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
    // QFile::copy() keeps the permissions, so the copy can be executed. It does not create
    // folders, hence the mkpath() calls before it.
    QVERIFY(QFile::copy(editor, bin + u"/quorrel-editor"_s));
    put(bin + u"/CONFIG/config.json"_s, goodconfig);

    const Run run = start(bin + u"/quorrel-editor"_s, scratch.filePath(u"work"_s));
    QCOMPARE(run.status, 1);
    // The whole output is compared. The work folder has no icon either, so this also shows that
    // the missing configuration is the only error reported.
    QCOMPARE(run.output, notice + "quorrel-editor: [Errno 2] No such file or directory: 'CONFIG/config.json'\n");
}

void tst_Startup::hostileConfiguration_data()
{
    QTest::addColumn<QString>("kind");  // what stands at CONFIG/config.json: "file", "fifo" or "folder"
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<QByteArray>("error");

    const QByteArray path = "quorrel-editor: CONFIG/config.json: ";
    // The expected size is the length of the same file with an empty font name plus 10 << 20, or
    // 10485760, so it follows any change to goodconfig.
    QTest::newRow("10 MB") << u"file"_s << withkey("Editor_Font", "\"" + QByteArray(10 << 20, 'x') + "\"")
                           << path + QByteArray::number(qsizetype(withkey("Editor_Font", "\"\"").size() + (10 << 20)))
                                  + " bytes is too large for a configuration file (at most 1048576)\n";
    // The file is 200,000 bytes, below the size limit, so it reaches the parser. Qt's parser
    // allows 1024 levels; the 1025th bracket fails and column 1026 is just past it.
    QTest::newRow("nested 100,000 deep")
        << u"file"_s << QByteArray(100000, '[') + QByteArray(100000, ']')
        << path + "not valid JSON at line 1, column 1026: too deeply nested document\n";
    // The length is passed because a plain C string would end at the NUL. That byte has index 16,
    // which is column 17 counted from 1.
    QTest::newRow("NUL bytes") << u"file"_s << QByteArray("{\"Editor_Font\": \0\"x\"}", 20)
                               << path + "not valid JSON at line 1, column 17: illegal number\n";
    QTest::newRow("invalid UTF-8 in a key")
        << u"file"_s << QByteArray("{\n\"Editor_\xC3" "(Font\": 1}")
        << QByteArray("quorrel-editor: Cannot read 'CONFIG/config.json': invalid UTF-8 byte 0xc3 at line 2, "
                      "column 9 (byte offset 10)\n");
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here; a
    // program that waited would still be running after the timeout.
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

    const Run run = start(editor, work.path());
    QVERIFY2(!run.running, "the editor hung or started on a hostile configuration");
    QCOMPARE(run.status, 1);
    QVERIFY(run.output.startsWith(notice));
    // Unlike configuration(), this compares the whole remainder, so each row must give the
    // complete message with its final line feed.
    QCOMPARE(run.output.mid(notice.size()), error);
}

// The test itself needs no display; only the editor it starts uses a GUI platform, set in start().
QTEST_GUILESS_MAIN(tst_Startup)
#include "tst_startup.moc"
