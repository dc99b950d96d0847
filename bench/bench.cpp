// Benchmarks of the real editor on Qt's offscreen platform: start-up, opening, saving, typing and
// scrolling, each beside a floor measured in the same run on the same bytes.
//
//   quorrel-bench [--quick] [--huge] [--runs N]
//
// The driver writes its input files (fixed seed), then starts itself once per measurement, so
// that every figure has a fresh process and its own peak resident memory. It prints a table, then
// one line per figure: "name seconds floor_seconds ratio peak_MB". Medians over the runs.
#include "byteblock.h"
#include "editorfixture.h"
#include "prompts.h"
#include "text_editor.h"
#include "textcodec.h"
#include "textfile.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Answers the file dialogs with one path; nothing else is ever asked here.
class FixedPrompts final : public Prompts
{
public:
    explicit FixedPrompts(QString path) : answer(std::move(path)) {}
    QString openpath(QWidget *, const QString &) override { return answer; }
    QString savepath(QWidget *, const QString &) override { return answer; }
    bool yesno(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void info(QWidget *, const QString &, const QString &) override {}

private:
    QString answer;
};

double peakmegabytes()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

void report(const char *name, double seconds)
{
    std::printf("result %s %.6f %.1f\n", name, seconds, peakmegabytes());
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void idle()
{
    QApplication::processEvents();
    QApplication::sendPostedEvents();
    QApplication::processEvents();
}

// Mostly ASCII text in lines of 20 to 120 characters, about 5% of them multi-byte.
QByteArray generate(qint64 size)
{
    QRandomGenerator random(20261215);
    const QString multibyte = u"éüßçøñ€αβγжщ中文😀"_s;
    QString line;
    QByteArray bytes;
    bytes.reserve(size + 256);
    while (bytes.size() < size) {
        line.clear();
        const int length = 20 + random.bounded(101);
        for (int i = 0; i < length; ++i) {
            if (random.bounded(100) < 5) {
                const int at = random.bounded(int(multibyte.size()));
                line += multibyte[at].isSurrogate() ? u"😀"_s : QString(multibyte[at]);
            } else {
                line += QChar(random.bounded(8) == 0 ? u' ' : QChar(u'a' + random.bounded(26)));
            }
        }
        bytes += line.toUtf8() + '\n';
    }
    return bytes;
}

struct Editor : TextAreaHandle
{
    QMainWindow root;
    FixedPrompts prompts;
    TextEditor editor{&root, prompts};

    explicit Editor(const QString &path) : TextAreaHandle(&root), prompts(path)
    {
        root.show();
        if (!QTest::qWaitForWindowExposed(&root))
            qFatal("the editor window was never exposed");
        idle();
    }
    void open()
    {
        editor.openfile();
        idle();
    }
};

void childopen(const QString &path)
{
    Editor e(path);
    QElapsedTimer timer;
    timer.start();
    e.open();
    report("open", timer.nsecsElapsed() / 1e9);
}

void childopenfloor(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QString text = QString::fromUtf8(file.readAll());
    report("open_floor", timer.nsecsElapsed() / 1e9);
}

void childsave(const QString &path)
{
    Editor e(path);
    e.open();
    QElapsedTimer timer;
    timer.start();
    e.editor.savefile();
    report("save", timer.nsecsElapsed() / 1e9);
}

void childsavefloor(const QString &path)
{
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    const QByteArray copy = QFile::encodeName(path + u".floor"_s);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(copy.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t count = ::write(fd, bytes.constData() + done, bytes.size() - done);
        if (count <= 0)
            qFatal("cannot write the floor's copy: %s", std::strerror(errno));
        done += count;
    }
    ::fsync(fd);
    ::close(fd);
    report("save_floor", timer.nsecsElapsed() / 1e9);
    ::unlink(copy.constData());
}

// The file layer alone: reading and checking a file, and saving its text.
void childread(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const TextFile::Read read = TextFile::read(path, "UTF-8");
    report("read", timer.nsecsElapsed() / 1e9);
    if (!read.ok())
        qFatal("%s", qPrintable(read.error));
    const QString copy = path + u".saved"_s;
    timer.start();
    const QString error = TextFile::write(copy, read.text(), "UTF-8");
    report("write", timer.nsecsElapsed() / 1e9);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    QFile::remove(copy);
}

// The bytes into the same kind of block the file layer reads into, then the UTF-8 and line-end
// pass alone over them, and over as many bytes of plain ASCII lines.
void childreadfloor(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    ByteBlock block = ByteBlock::allocate(QFileInfo(path).size() + 1);
    qsizetype size = 0;
    for (ssize_t count; (count = ::read(fd, block.data() + size, size_t(block.capacity() - size))) > 0;)
        size += count;
    ::close(fd);
    report("read_floor", timer.nsecsElapsed() / 1e9);
    timer.start();
    TextCodec::checkutf8(block.data(), size);
    report("check", timer.nsecsElapsed() / 1e9);
    for (qsizetype i = 0; i < size; ++i)
        block.data()[i] = i % 64 == 63 ? '\n' : char('a' + i % 26);
    timer.start();
    TextCodec::checkutf8(block.data(), size);
    report("check_ascii", timer.nsecsElapsed() / 1e9);
}

// One key, the events it posts, then a synchronous repaint of the text area.
double timedkey(const Editor &e, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(e.txtarea(), key, modifiers);
    idle();
    e.viewport()->repaint();
    return timer.nsecsElapsed() / 1e9;
}

void childtyping(const QString &path, int keys)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    for (const bool atend : {true, false}) {
        std::vector<double> times;
        for (int i = 0; i < keys; ++i) {
            e.setcursor(atend ? e.length() : (e.length() + 1) / 2);
            times.push_back(timedkey(e, Qt::Key_X));
        }
        report(atend ? "type_at_end" : "type_in_middle", median(times));
    }
}

void childscroll(const QString &path, int runs)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    std::vector<double> toend;
    std::vector<double> pagedown;
    for (int i = 0; i < runs; ++i) {
        timedkey(e, Qt::Key_Home, Qt::ControlModifier);
        toend.push_back(timedkey(e, Qt::Key_End, Qt::ControlModifier));
        timedkey(e, Qt::Key_Home, Qt::ControlModifier);
        pagedown.push_back(timedkey(e, Qt::Key_PageDown));
    }
    report("ctrl_end", median(toend));
    report("page_down", median(pagedown));
}

void childstartup()
{
    Editor e(QString{});
    report("idle_editor", 0);  // the peak memory of an editor with nothing open
}

void childstartupfloor()
{
    QWidget window;
    window.resize(800, 780);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was never exposed");
    idle();
}

int child(const QStringList &arguments)
{
    const QString mode = arguments.value(2);
    const QString path = arguments.value(3);
    const int count = arguments.value(4).toInt();
    if (mode == u"open") childopen(path);
    else if (mode == u"open_floor") childopenfloor(path);
    else if (mode == u"save") childsave(path);
    else if (mode == u"save_floor") childsavefloor(path);
    else if (mode == u"read") childread(path);
    else if (mode == u"read_floor") childreadfloor(path);
    else if (mode == u"typing") childtyping(path, count);
    else if (mode == u"scroll") childscroll(path, count);
    else if (mode == u"startup") childstartup();
    else if (mode == u"startup_floor") childstartupfloor();
    else return 2;
    return 0;
}

// Starts this program for one measurement; returns its "result" lines as name -> (seconds, peak).
QMap<QString, QPair<double, double>> measure(const QStringList &arguments, double *wallseconds = nullptr)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), QStringList{u"--child"_s} + arguments);
    process.waitForFinished(-1);
    if (wallseconds)
        *wallseconds = timer.nsecsElapsed() / 1e9;
    QMap<QString, QPair<double, double>> results;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 4 && words[0] == "result")
            results[QString::fromLatin1(words[1])] = {words[2].toDouble(), words[3].toDouble()};
    }
    return results;
}

struct Row
{
    QString name;
    double seconds;
    double floor;  // 0: no floor
    double peak;
    QString note;
};

void printrows(const QList<Row> &rows)
{
    std::printf("\n%-22s %12s %12s %8s %10s  %s\n", "figure", "seconds", "floor s", "ratio", "peak MB", "");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%-22s %12.4f %12.4f %8.2f %10.1f  %s\n", qPrintable(row.name), row.seconds, row.floor, ratio,
                    row.peak, qPrintable(row.note));
    }
    std::printf("\n");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%s %.6f %.6f %.3f %.1f\n", qPrintable(row.name), row.seconds, row.floor, ratio, row.peak);
    }
    std::fflush(stdout);
}

// Runs one child mode several times; the median of each of its figures.
QMap<QString, QPair<double, double>> medians(const QStringList &arguments, int runs)
{
    QMap<QString, std::vector<double>> seconds;
    QMap<QString, std::vector<double>> peaks;
    for (int run = 0; run < runs; ++run) {
        const auto results = measure(arguments);
        for (auto it = results.begin(); it != results.end(); ++it) {
            seconds[it.key()].push_back(it->first);
            peaks[it.key()].push_back(it->second);
        }
    }
    QMap<QString, QPair<double, double>> result;
    for (auto it = seconds.begin(); it != seconds.end(); ++it)
        result[it.key()] = {median(it.value()), median(peaks[it.key()])};
    return result;
}

int driver(const QStringList &arguments)
{
    const bool quick = arguments.contains(u"--quick"_s);
    const bool huge = arguments.contains(u"--huge"_s);
    const qsizetype runsat = arguments.indexOf(u"--runs"_s);
    const int runs = quick ? 1 : runsat > 0 ? arguments.value(runsat + 1).toInt() : 5;
    const int keys = quick ? 5 : 100;

    QList<qint64> sizes{1'000'000};
    if (!quick)
        sizes << 10'000'000 << 100'000'000;
    if (huge)
        sizes << 1'000'000'000;

    // Beside the program, on the disk the build lives on: /tmp may be memory, which flatters fsync.
    QTemporaryDir scratch(QCoreApplication::applicationDirPath() + u"/bench-XXXXXX"_s);
    QList<Row> rows;

    std::vector<double> starts;
    std::vector<double> floors;
    double idlepeak = 0;
    for (int run = 0; run < runs; ++run) {
        double wall = 0;
        idlepeak = measure({u"startup"_s}, &wall).value(u"idle_editor"_s).second;
        starts.push_back(wall);
        measure({u"startup_floor"_s}, &wall);
        floors.push_back(wall);
    }
    rows << Row{u"startup"_s, median(starts), median(floors), idlepeak, u"process start to window shown and idle"_s};

    for (const qint64 size : sizes) {
        const QString label = QString::number(size / 1'000'000) + u"MB"_s;
        const QString path = scratch.filePath(label + u".txt"_s);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(generate(size));
        file.close();
        const double megabytes = file.size() / 1e6;

        const auto open = medians({u"open"_s, path}, runs);
        const auto openfloor = medians({u"open_floor"_s, path}, runs);
        rows << Row{u"open_"_s + label, open[u"open"_s].first, openfloor[u"open_floor"_s].first,
                    open[u"open"_s].second,
                    u"peak/file %1, above the idle editor %2; floor peak %3 MB"_s
                        .arg(open[u"open"_s].second / megabytes, 0, 'f', 1)
                        .arg((open[u"open"_s].second - idlepeak) / megabytes, 0, 'f', 1)
                        .arg(openfloor[u"open_floor"_s].second, 0, 'f', 1)};
        const auto save = medians({u"save"_s, path}, runs);
        const auto savefloor = medians({u"save_floor"_s, path}, runs);
        rows << Row{u"save_"_s + label, save[u"save"_s].first, savefloor[u"save_floor"_s].first,
                    save[u"save"_s].second, {}};
        const auto read = medians({u"read"_s, path}, runs);
        const auto readfloor = medians({u"read_floor"_s, path}, runs);
        rows << Row{u"read_"_s + label, read[u"read"_s].first, readfloor[u"read_floor"_s].first, read[u"read"_s].second,
                    u"the file layer: read and check"_s};
        rows << Row{u"check_"_s + label, readfloor[u"check"_s].first, 0, 0, u"UTF-8 and line-end pass, ~5% non-ASCII"_s};
        rows << Row{u"check_ascii_"_s + label, readfloor[u"check_ascii"_s].first, 0, 0, u"the same pass over ASCII"_s};
        rows << Row{u"write_"_s + label, read[u"write"_s].first, savefloor[u"save_floor"_s].first, 0,
                    u"the file layer: atomic save"_s};
        const auto typing = medians({u"typing"_s, path, QString::number(keys)}, 1);
        for (const QString &name : {u"type_at_end"_s, u"type_in_middle"_s})
            rows << Row{name + u"_"_s + label, typing[name].first, 0, typing[name].second, u"median of keys"_s};
        const auto scroll = medians({u"scroll"_s, path, QString::number(quick ? 2 : 10)}, 1);
        for (const QString &name : {u"ctrl_end"_s, u"page_down"_s})
            rows << Row{name + u"_"_s + label, scroll[name].first, 0, scroll[name].second, {}};
        QFile::remove(path);
    }
    printrows(rows);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    // The editor finds CONFIG/ and assets/ in its working directory.
    QDir::setCurrent(QStringLiteral(SOURCE_ROOT));
    if (arguments.value(1) == u"--child")
        return child(arguments);
    return driver(arguments);
}
