// Benchmarks of the real editor on Qt's offscreen platform: start-up, opening, saving, keys, the
// wheel, resizing and pasting, each beside a floor measured in the same run on the same bytes.
//
// The driver writes its input files (fixed seed), then starts itself once per measurement, so
// that every figure has a fresh process and its own peak resident memory. It prints a table, then
// one line per figure: "name seconds floor_seconds ratio peak_MB". `--help` says what each means.
#include "byteblock.h"
#include "editorfixture.h"
#include "prompts.h"
#include "text_editor.h"
#include "textcodec.h"
#include "textfile.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMainWindow>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char helptext[] = R"(Usage: quorrel-bench [--quick] [--huge] [--runs N]

Drives the real editor on Qt's offscreen platform, one fresh process per measurement, on UTF-8
files it writes beside the program (fixed seed; lines of 20 to 120 characters, about 5% of the
characters multi-byte). Prints a table, then one line per figure for machines:
"name seconds floor_seconds ratio peak_MB". It asserts nothing about time.

Options:
  --quick    1 MB files only (also for the keys, the long line and the paste), one run,
             3 repetitions of each key: checks that every case still runs (CTest's bench_quick)
  --huge     adds a 1 GB file: open, save and every key
  --runs N   processes per open, save and start-up figure, of which the median is kept
             (default 5)
  --help     this text

Figures, in seconds; every floor is measured in the same run on the same bytes:
  startup                 process start to the editor's window shown and idle;
                          floor: an empty 800x780 Qt window, shown and idle
  open_SIZE               the Open command to a painted first screen and an idle event loop;
                          floor: the faster of the two read floors below. The note gives the
                          peak memory above the idle editor (measured in the same process
                          just before the open), divided by the file's size
  read_floor_malloc_SIZE  reading the file's bytes into fresh memory from operator new
  read_floor_huge_SIZE    the same into a 2 MiB-aligned MADV_HUGEPAGE mapping (ByteBlock)
  save_SIZE               the Save command; floor: writing and fsyncing the same bytes to a new file
  read_SIZE, write_SIZE   the file layer alone: TextFile::read, TextFile::write
  check_SIZE              the UTF-8 and line-end pass alone; check_ascii_SIZE over plain ASCII
  KEY_WHERE_SIZE          one action with the caret at the start, in the middle or at the end
                          of the file, timed to the synchronous repaint of the text area and
                          the events it posts; the median of 25 (the slowest is in the note).
                          Each action is timed only where it has something to do.
                          type: a character; backspace; down; pagedown; ctrl_end; ctrl_home;
                          wheel: one step of the mouse wheel down on the text;
                          resize: the window from 800x780 to 700x780 or back
  line_...                the same on a 10 MB file that is one line without a line break
  paste_10MB_into_100MB   Ctrl+V of 10 MB of text on the clipboard, in the middle of a 100 MB
                          file, to the repaint
Peak MB is the process's peak resident memory (VmHWM).
)";

struct Options
{
    bool help = false;
    bool quick = false;
    bool huge = false;
    int runs = 5;
};

// The options on the command line; nullopt after printing why they are refused.
std::optional<Options> parse(int argc, char *argv[])
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const QByteArrayView argument(argv[i]);
        if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else if (argument == "--quick") {
            options.quick = true;
        } else if (argument == "--huge") {
            options.huge = true;
        } else if (argument == "--runs" && i + 1 < argc) {
            bool ok = false;
            options.runs = QByteArray(argv[++i]).toInt(&ok);
            if (!ok || options.runs < 1) {
                std::fprintf(stderr, "quorrel-bench: --runs needs a whole number from 1 up, not '%s'\n", argv[i]);
                return std::nullopt;
            }
        } else {
            std::fprintf(stderr, "quorrel-bench: unknown argument '%s'\nTry 'quorrel-bench --help'.\n", argv[i]);
            return std::nullopt;
        }
    }
    if (options.quick)
        options.runs = 1;
    return options;
}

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

// The peak resident memory of this process's own address space. Not getrusage: its peak carries
// over an exec, so every child would inherit the driver's peak, which holds the largest file.
double peakmegabytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read /proc/self/status");
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    qFatal("no VmHWM in /proc/self/status");
}

void report(const QString &name, double seconds)
{
    std::printf("result %s %.6f %.1f\n", qPrintable(name), seconds, peakmegabytes());
    std::fflush(stdout);
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// Nanoseconds on the monotonic clock, which every process on the machine shares.
qint64 monotonic()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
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
    // A synchronous paint of the text area, then whatever events are still waiting.
    void settle() const
    {
        viewport()->repaint();
        idle();
    }
    void open()
    {
        editor.openfile();
        settle();
        if (length() == 0)
            qFatal("the file did not open");
    }
};

void childstartup(qint64 started)
{
    Editor e(QString{});
    report(u"startup"_s, (monotonic() - started) / 1e9);
}

void childstartupfloor(qint64 started)
{
    QWidget window;
    window.resize(800, 780);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the window was never exposed");
    idle();
    report(u"startup_floor"_s, (monotonic() - started) / 1e9);
}

void childopen(const QString &path)
{
    Editor e(path);
    report(u"idle_editor"_s, 0);
    QElapsedTimer timer;
    timer.start();
    e.open();
    report(u"open"_s, timer.nsecsElapsed() / 1e9);
}

// The file's bytes into fresh memory, as fast as this machine allows: from operator new (4 KiB
// pages, each faulted in on its first touch), or into a block advised for huge pages.
template<typename Memory>
void readinto(const QString &path, Memory allocate, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        qFatal("cannot read %s: %s", encoded.constData(), std::strerror(errno));
    const qsizetype capacity = status.st_size + 1;
    char *memory = allocate(capacity);
    qsizetype size = 0;
    for (ssize_t count; (count = ::read(fd, memory + size, size_t(capacity - size))) > 0;)
        size += count;
    ::close(fd);
    report(name, timer.nsecsElapsed() / 1e9);
    if (size != status.st_size)
        qFatal("read %lld of %lld bytes", qlonglong(size), qlonglong(status.st_size));
}

void childreadfloormalloc(const QString &path)
{
    std::unique_ptr<char[]> memory;
    const auto allocate = [&](qsizetype capacity) {
        memory = std::make_unique_for_overwrite<char[]>(size_t(capacity));
        return memory.get();
    };
    readinto(path, allocate, u"read_floor_malloc"_s);
}

// The bytes into the same kind of block the file layer reads into, then the UTF-8 and line-end
// pass alone over them, and over as many bytes of plain ASCII lines.
void childreadfloorhuge(const QString &path)
{
    ByteBlock block;
    readinto(path, [&](qsizetype capacity) { return (block = ByteBlock::allocate(capacity)).data(); },
             u"read_floor_huge"_s);
    const qsizetype size = QFileInfo(path).size();
    QElapsedTimer timer;
    timer.start();
    TextCodec::checkutf8(block.data(), size);
    report(u"check"_s, timer.nsecsElapsed() / 1e9);
    for (qsizetype i = 0; i < size; ++i)
        block.data()[i] = i % 64 == 63 ? '\n' : char('a' + i % 26);
    timer.start();
    TextCodec::checkutf8(block.data(), size);
    report(u"check_ascii"_s, timer.nsecsElapsed() / 1e9);
}

void childsave(const QString &path)
{
    Editor e(path);
    e.open();
    QElapsedTimer timer;
    timer.start();
    e.editor.savefile();
    report(u"save"_s, timer.nsecsElapsed() / 1e9);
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
    report(u"save_floor"_s, timer.nsecsElapsed() / 1e9);
    ::unlink(copy.constData());
}

// The file layer alone: reading and checking a file, and saving its text.
void childread(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const TextFile::Read read = TextFile::read(path, "UTF-8");
    report(u"read"_s, timer.nsecsElapsed() / 1e9);
    if (!read.ok())
        qFatal("%s", qPrintable(read.error));
    const QString copy = path + u".saved"_s;
    timer.start();
    const QString error = TextFile::write(copy, read.text(), "UTF-8");
    report(u"write"_s, timer.nsecsElapsed() / 1e9);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    QFile::remove(copy);
}

enum class Where { Start, Middle, End };

const char *nameof(Where where)
{
    switch (where) {
    case Where::Start: return "start";
    case Where::Middle: return "middle";
    case Where::End: return "end";
    }
    return "";
}

// One thing a user does to the text area.
struct Action
{
    QString name;
    void (*perform)(Editor &);
    std::vector<Where> where;  // the caret positions where it has something to do
};

void press(Editor &e, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(e.txtarea(), key, modifiers);
}

void wheelstep(Editor &e)
{
    const QPointF inside(e.viewport()->width() / 2.0, e.viewport()->height() / 2.0);
    QWheelEvent wheel(inside, e.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(e.viewport(), &wheel);
}

void resizewindow(Editor &e)
{
    const int width = e.root.width() == 800 ? 700 : 800;
    e.root.resize(width, 780);
}

const std::vector<Action> &actions()
{
    using enum Where;
    static const std::vector<Action> all{
        {u"type"_s, [](Editor &e) { press(e, Qt::Key_X); }, {Start, Middle, End}},
        {u"backspace"_s, [](Editor &e) { press(e, Qt::Key_Backspace); }, {Middle, End}},
        {u"down"_s, [](Editor &e) { press(e, Qt::Key_Down); }, {Start, Middle}},
        {u"pagedown"_s, [](Editor &e) { press(e, Qt::Key_PageDown); }, {Start, Middle}},
        {u"ctrl_end"_s, [](Editor &e) { press(e, Qt::Key_End, Qt::ControlModifier); }, {Start, Middle}},
        {u"ctrl_home"_s, [](Editor &e) { press(e, Qt::Key_Home, Qt::ControlModifier); }, {Middle, End}},
        {u"wheel"_s, wheelstep, {Start, Middle}},
        {u"resize"_s, resizewindow, {Start, Middle, End}},
    };
    return all;
}

int positionof(const Editor &e, Where where)
{
    switch (where) {
    case Where::Start: return 0;
    case Where::Middle: return e.length() / 2;
    case Where::End: return e.length();
    }
    return 0;
}

// Each named action, repeated with the caret put back where it is timed, with the median and the
// slowest of the repetitions.
void childkeys(const QString &path, int repetitions, const QStringList &names)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    for (const QString &name : names) {
        const auto action = std::find_if(actions().begin(), actions().end(),
                                         [&](const Action &candidate) { return candidate.name == name; });
        if (action == actions().end())
            qFatal("no action called %s", qPrintable(name));
        for (const Where where : action->where) {
            std::vector<double> times;
            for (int i = 0; i < repetitions; ++i) {
                e.setcursor(positionof(e, where));
                e.settle();
                const QSize before = e.viewport()->size();
                QElapsedTimer timer;
                timer.start();
                action->perform(e);
                e.settle();
                times.push_back(timer.nsecsElapsed() / 1e9);
                if (action->perform == resizewindow && e.viewport()->size() == before)
                    qFatal("the window did not resize");
            }
            const QString figure = name + u"_"_s + QLatin1StringView(nameof(where));
            report(figure, median(times));
            report(figure + u"_slowest"_s, *std::max_element(times.begin(), times.end()));
        }
    }
}

// Ctrl+V of size bytes of text from the clipboard, in the middle of the file.
void childpaste(const QString &path, qint64 size)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    QGuiApplication::clipboard()->setText(QString::fromUtf8(generate(size)));
    e.setcursor(e.length() / 2);
    e.settle();
    const int before = e.length();
    QElapsedTimer timer;
    timer.start();
    press(e, Qt::Key_V, Qt::ControlModifier);
    e.settle();
    report(u"paste"_s, timer.nsecsElapsed() / 1e9);
    if (e.length() == before)
        qFatal("nothing was pasted");
}

int child(const QStringList &arguments)
{
    const QString mode = arguments.value(2);
    const QString path = arguments.value(3);
    if (mode == u"startup") childstartup(path.toLongLong());
    else if (mode == u"startup_floor") childstartupfloor(path.toLongLong());
    else if (mode == u"open") childopen(path);
    else if (mode == u"read_floor_malloc") childreadfloormalloc(path);
    else if (mode == u"read_floor_huge") childreadfloorhuge(path);
    else if (mode == u"save") childsave(path);
    else if (mode == u"save_floor") childsavefloor(path);
    else if (mode == u"read") childread(path);
    else if (mode == u"keys") childkeys(path, arguments.value(4).toInt(), arguments.value(5).split(u','));
    else if (mode == u"paste") childpaste(path, arguments.value(4).toLongLong());
    else return 2;
    return 0;
}

using Results = QMap<QString, QPair<double, double>>;  // name -> (seconds, peak MB)

// Starts this program for one measurement; returns its "result" lines.
Results measure(const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{u"--child"_s} + arguments);
    process.waitForFinished(-1);
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        qFatal("the measurement %s failed", qPrintable(arguments.join(u' ')));
    Results results;
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 4 && words[0] == "result")
            results[QString::fromLatin1(words[1])] = {words[2].toDouble(), words[3].toDouble()};
    }
    return results;
}

// Runs one child mode several times; the median of each of its figures.
Results medians(const QStringList &arguments, int runs)
{
    QMap<QString, std::vector<double>> seconds;
    QMap<QString, std::vector<double>> peaks;
    for (int run = 0; run < runs; ++run) {
        const Results results = measure(arguments);
        for (auto it = results.begin(); it != results.end(); ++it) {
            seconds[it.key()].push_back(it->first);
            peaks[it.key()].push_back(it->second);
        }
    }
    Results result;
    for (auto it = seconds.begin(); it != seconds.end(); ++it)
        result[it.key()] = {median(it.value()), median(peaks[it.key()])};
    return result;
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
    std::printf("\n%-32s %10s %10s %8s %9s  %s\n", "figure", "seconds", "floor s", "ratio", "peak MB", "");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%-32s %10.4f %10.4f %8.2f %9.1f  %s\n", qPrintable(row.name), row.seconds, row.floor, ratio,
                    row.peak, qPrintable(row.note));
    }
    std::printf("\n");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%s %.6f %.6f %.3f %.1f\n", qPrintable(row.name), row.seconds, row.floor, ratio, row.peak);
    }
    std::fflush(stdout);
}

QString labelof(qint64 size)
{
    return size >= 1'000'000'000 ? QString::number(size / 1'000'000'000) + u"GB"_s
                                 : QString::number(size / 1'000'000) + u"MB"_s;
}

// Writes size bytes of generated text; as one line without a line break when asked.
QString writefile(const QTemporaryDir &scratch, const QString &name, qint64 size, bool oneline)
{
    QByteArray bytes = generate(size);
    if (oneline)
        bytes.replace('\n', ' ');
    const QString path = scratch.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QList<Row> startuprows(int runs)
{
    std::vector<double> starts;
    std::vector<double> floors;
    std::vector<double> peaks;
    for (int run = 0; run < runs; ++run) {
        const auto start = measure({u"startup"_s, QString::number(monotonic())}).value(u"startup"_s);
        starts.push_back(start.first);
        peaks.push_back(start.second);
        floors.push_back(measure({u"startup_floor"_s, QString::number(monotonic())}).value(u"startup_floor"_s).first);
    }
    return {Row{u"startup"_s, median(starts), median(floors), median(peaks),
                u"process start to window shown and idle; floor: an empty Qt window"_s}};
}

// Open, save and the file layer on one file.
QList<Row> filerows(const QString &path, const QString &label, int runs)
{
    const double megabytes = QFileInfo(path).size() / 1e6;
    const auto open = medians({u"open"_s, path}, runs);
    const auto malloced = medians({u"read_floor_malloc"_s, path}, runs);
    const auto huge = medians({u"read_floor_huge"_s, path}, runs);
    const auto save = medians({u"save"_s, path}, runs);
    const auto savefloor = medians({u"save_floor"_s, path}, runs);
    const auto read = medians({u"read"_s, path}, runs);

    const double mallocfloor = malloced[u"read_floor_malloc"_s].first;
    const double hugefloor = huge[u"read_floor_huge"_s].first;
    const double readfloor = std::min(mallocfloor, hugefloor);
    const double writefloor = savefloor[u"save_floor"_s].first;
    const double peak = open[u"open"_s].second;
    return {
        Row{u"open_"_s + label, open[u"open"_s].first, readfloor, peak,
            u"floor: %1 read; above the idle editor (%2 MB) %3x the file"_s
                .arg(mallocfloor <= hugefloor ? u"malloc"_s : u"huge-page"_s)
                .arg(open[u"idle_editor"_s].second, 0, 'f', 1)
                .arg((peak - open[u"idle_editor"_s].second) / megabytes, 0, 'f', 2)},
        Row{u"read_floor_malloc_"_s + label, mallocfloor, 0, malloced[u"read_floor_malloc"_s].second,
            u"read into fresh memory from operator new"_s},
        Row{u"read_floor_huge_"_s + label, hugefloor, 0, huge[u"read_floor_huge"_s].second,
            u"read into a 2 MiB-aligned MADV_HUGEPAGE mapping"_s},
        Row{u"save_"_s + label, save[u"save"_s].first, writefloor, save[u"save"_s].second,
            u"floor: write + fsync"_s},
        Row{u"read_"_s + label, read[u"read"_s].first, readfloor, read[u"read"_s].second,
            u"the file layer: read and check"_s},
        Row{u"check_"_s + label, huge[u"check"_s].first, 0, 0, u"UTF-8 and line-end pass, ~5% non-ASCII"_s},
        Row{u"check_ascii_"_s + label, huge[u"check_ascii"_s].first, 0, 0, u"the same pass over ASCII"_s},
        Row{u"write_"_s + label, read[u"write"_s].first, writefloor, 0, u"the file layer: atomic save"_s},
    };
}

// Every action at every place it is timed: one process per action, or one for all when quick.
QList<Row> keyrows(const QString &path, const QString &prefix, const QString &label, const Options &options)
{
    QStringList names;
    for (const Action &action : actions())
        names << action.name;
    const QString repetitions = QString::number(options.quick ? 3 : 25);
    Results results;
    if (options.quick) {
        results = measure({u"keys"_s, path, repetitions, names.join(u',')});
    } else {
        for (const QString &name : names)
            results.insert(measure({u"keys"_s, path, repetitions, name}));
    }
    QList<Row> rows;
    for (const Action &action : actions()) {
        for (const Where where : action.where) {
            const QString figure = action.name + u"_"_s + QLatin1StringView(nameof(where));
            rows << Row{prefix + figure + u"_"_s + label, results[figure].first, 0, results[figure].second,
                        u"median; slowest %1 ms"_s.arg(results[figure + u"_slowest"_s].first * 1000, 0, 'f', 1)};
        }
    }
    return rows;
}

int driver(const Options &options)
{
    const qint64 megabyte = 1'000'000;
    QList<qint64> sizes{megabyte};
    if (!options.quick)
        sizes << 10 * megabyte << 100 * megabyte;
    if (options.huge)
        sizes << 1000 * megabyte;
    const qint64 keysize = options.quick ? megabyte : 100 * megabyte;
    const qint64 linesize = options.quick ? megabyte : 10 * megabyte;
    const qint64 pastesize = options.quick ? megabyte : 10 * megabyte;

    // Beside the program, on the disk the build lives on: /tmp may be memory, which flatters fsync.
    QTemporaryDir scratch(QCoreApplication::applicationDirPath() + u"/bench-XXXXXX"_s);
    QList<Row> rows = startuprows(options.runs);

    for (const qint64 size : sizes) {
        const QString label = labelof(size);
        const QString path = writefile(scratch, label + u".txt"_s, size, false);
        rows << filerows(path, label, options.runs);
        if (size == keysize || size == 1000 * megabyte)
            rows << keyrows(path, {}, label, options);
        if (size == keysize) {
            const auto paste = medians({u"paste"_s, path, QString::number(pastesize)}, options.runs);
            rows << Row{u"paste_"_s + labelof(pastesize) + u"_into_"_s + label, paste[u"paste"_s].first, 0,
                        paste[u"paste"_s].second, u"Ctrl+V in the middle, to the repaint"_s};
        }
        QFile::remove(path);
    }

    const QString label = labelof(linesize);
    const QString line = writefile(scratch, u"line.txt"_s, linesize, true);
    const auto open = medians({u"open"_s, line}, options.runs);
    rows << Row{u"line_open_"_s + label, open[u"open"_s].first, 0, open[u"open"_s].second,
                u"one line without a line break"_s};
    rows << keyrows(line, u"line_"_s, label, options);

    printrows(rows);
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
    const bool measuring = argc > 1 && QByteArrayView(argv[1]) == "--child";
    std::optional<Options> options;
    if (!measuring) {
        options = parse(argc, argv);
        if (!options)
            return 2;
        if (options->help) {
            std::fputs(helptext, stdout);
            return 0;
        }
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor finds CONFIG/ and assets/ in its working directory.
    QDir::setCurrent(QStringLiteral(SOURCE_ROOT));
    if (measuring)
        return child(QCoreApplication::arguments());
    return driver(*options);
}
