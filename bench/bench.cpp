// Benchmarks of the real editor on Qt's offscreen platform: start-up, opening, saving, keys, the
// wheel, resizing, pasting, typing over everything (also on X11, for the primary selection),
// scrolling, and keys while a screen reader listens, each beside a floor measured in the same run
// on the same bytes, or against its aim.
//
// The driver writes its input files (fixed seed), then starts itself once per measurement, so
// that every figure has a fresh process and its own peak resident memory. It prints a table, then
// one line per figure: "name seconds floor_seconds ratio peak_MB". `--help` says what each means.
#include "document/byteblock.h"
#include "document/textdocument.h"
#include "editorfixture.h"
#include "files/systemcalls.h"
#include "files/textcodec.h"
#include "files/textfile.h"
#include "prompts.h"
#include "text_editor.h"
#include "view/layoutengine.h"
#include "workprogress.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QProcess>
#include <QProgressDialog>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
// Qt's own way to switch accessibility on where no screen reader can (offscreen): its accessibility
// tests do the same.
#include <QtGui/private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr char helptext[] = R"(Usage: quorrel-bench [--quick] [--huge] [--runs N]

Drives the real editor on Qt's offscreen platform (on X11 in a private Xvfb server for the x11_
figures), one fresh process per measurement, on files it writes beside the program (fixed seed):
UTF-8 text in lines of 20 to 120 characters, about 5% of the characters multi-byte; prose in
paragraphs of 2 to 4 KB, each one line; NUL bytes. Prints a table, where a figure with an aim says
whether it met it, the aims missed, then one line per figure for machines:
"name seconds floor_seconds ratio peak_MB". It asserts nothing about time.

Options:
  --quick    small files only (1 MB; 1 KB of NUL bytes), one run, 3 repetitions of each key and
             scroll step: checks that every case still runs (CTest's bench_quick)
  --huge     adds a 1 GB file: open, save, every key with and without a screen reader, typing
             over all of it, the progress dialog, and opening it through the real window; and a
             6 GB file: open, save and every key. The 6 GB file is written once (about a minute)
             as bench-6GB.txt beside the program and taken again by the next run; delete it to
             get the disk back. --huge needs about 20 GB of free disk beside the program (the
             file, a save's new copy of it, the floor's copy) and about 8 GB of free memory (the
             6 GB text with its line index, in one process at a time)
  --runs N   processes per open, save, start-up and typing-over-everything figure, of which the
             median is kept (default 5)
  --help     this text

Figures, in seconds; every floor is measured in the same run on the same bytes:
  Aims are given as "aim ..." and met or MISSED; a figure with none has no aim.
  startup                 process start to the editor's window shown and idle;
                          floor: an empty 800x780 Qt window, shown and idle
  open_SIZE               the Open command to a painted first screen and an idle event loop;
                          floor: the faster of the two read floors below. The note gives the
                          peak memory above the idle editor (measured in the same process
                          just before the open), divided by the file's size
  read_floor_malloc_SIZE  reading the file's bytes into fresh memory from operator new
  read_floor_huge_SIZE    the same into a 2 MiB-aligned MADV_HUGEPAGE mapping (ByteBlock)
                          Aim at 6 GB: 3x the floor
  save_SIZE               the Save command; floor: writing and fsyncing the same bytes to a new
                          file. Aim at 6 GB: 1.5x the floor
  read_SIZE, write_SIZE   the file layer alone: TextFile::read, TextFile::write
  check_SIZE              the UTF-8 and line-end pass alone; check_ascii_SIZE over plain ASCII
  read_tail_100MB         (1MB with --quick) TextFile::read handed to a document, 20 times in one
                          process, each after 256 MB of other memory work (ordinary pages
                          taken, filled by the kernel and given back) and every third also
                          after a 2.5 s pause; the median, and read_tail_slowest_100MB the
                          slowest. Floor: read() into a fresh 2 MiB-aligned MADV_HUGEPAGE
                          mapping, measured the same way in between. The note gives what the
                          kernel did meanwhile (/proc/vmstat): compaction stalls, huge pages
                          allocated on faults, and faults that fell back to small pages.
                          Aim: 0.3 s for the slowest. No peak memory (the other work's counts)
  KEY_WHERE_SIZE          one action with the caret at the start, in the middle or at the end
                          of the file, timed to the synchronous repaint of the text area and
                          the events it posts; the median of 25, or of as many as 5 seconds
                          allow (the count and the slowest are in the note). Aim: 16 ms for
                          every repetition. Each action is timed only where it has something
                          to do. type: a character; backspace; down; pagedown; ctrl_end;
                          ctrl_home; wheel: one step of the mouse wheel down on the text;
                          resize: the window from 800x780 to 700x780 or back; far_type: the
                          first edit far from the last: with a character just typed at the end
                          (untimed, the last edit), Ctrl+Home and a
                          character, timed as one action. Keys on the 100 MB file, and with
                          --huge on the 1 GB and 6 GB ones (no a11y_ or replace_all at 6 GB)
  line_...                the same on a 10 MB file that is one line without a line break, and
                          with --huge on a 1 GB one (line_..._1GB)
  nul_line_...            the same on 10 MB of NUL bytes without a line break
  forced_breaks_KIND      not seconds: the rows of a 2 MB line (200 KB with --quick) that end
                          before greedy wrapping would end them, where the line's pieces of
                          layout meet, laid out whole at the text area's width and font. KIND:
                          prose, base64, nul, equals (one character repeated). Aim: 0
  a11y_...                the same with accessibility active and a screen reader's bridge
                          listening: it takes every event and reads what a bridge and a reader
                          read (the inserted and removed text; at a caret move the character,
                          word and line there; the selection; values, names and states). The
                          note gives the events and the characters read a key. On the 100 MB
                          file, the 1 GB one with --huge, and 10 MB of NUL bytes in lines of
                          up to 4000 (a11y_nul_) and as one line (a11y_nul_line_)
  paste_10MB_into_100MB   Ctrl+V of 10 MB of text on the clipboard, in the middle of a 100 MB
                          file, to the repaint
  replace_all_SIZE        one character typed over a selection of the whole text (made with
                          Ctrl+Shift+End), to the repaint; replace_all_backspace_SIZE then
                          Backspace. Aim: 50 ms at 100 MB, 0.5 s at 1 GB
  replace_all_rss_SIZE    in MB, not seconds: the resident memory after both, against the idle
                          editor's plus the text left (the floor column). The idle editor is the
                          same process before the open, once it has shown the file's first
                          64 KB and deleted them the same way, so that the fonts any such text
                          loads count on both sides; the note also gives the memory before it
                          showed any text, PSS and the anonymous part. Aim: within 10%
  x11_replace_all_...     the same three on Qt's X11 platform, where the selection is also the
                          primary selection, as on a desktop
  prose_SCROLL_WAY_SIZE   50 consecutive scroll steps on 50 MB of prose, timed to the repaint:
                          the median and the slowest, with how many moved the text and the
                          median distance in characters at the top left. SCROLL:
                          wheel (one notch), arrow (the scroll bar's arrow), pagekey (PageDown
                          or PageUp), pagebar (a page step of the scroll bar); WAY: down from
                          the start, down and up from the middle, up from the end. Aim: 16 ms
  line_SCROLL_WAY_10MB    the same on the 10 MB line
  progress_CMD_shown_SIZE a long Open or Save (CMD: open, save) from its start to its progress
                          dialog shown, as the active modal widget, found from a timer that fires
                          whenever the work lets events through. Aim: 500 ms (the dialog waits
                          500 ms by design; the note gives the time past that). On the 1 MB file
                          with every read and write slowed to 16 KiB after a 12 ms pause
                          (SIZE: slow_1MB), and with --huge on the 1 GB file as it is
  progress_CMD_gap_SIZE   the longest time the dialog's label and bar stood still while it was
                          shown, from one change to the next or to its closing. Aim: 250 ms
  progress_CMD_escape_SIZE
                          in another run of the command, Escape on the dialog as soon as it shows,
                          to the command's return; the note says whether it stopped. Aim: 200 ms
  window_title_SIZE       the real editor binary on X11 in a private Xvfb with openbox: a click in
                          the text area, Ctrl+O, the file's path typed into the file dialog, then
                          from Return to the window's title naming the file, as xdotool
                          getwindowname sees it, asked every 50 ms (an upper bound by up to a
                          poll; the note gives a poll's cost); floor: open_SIZE of the run
  window_open_SIZE        the same to the first grab of a part of the text area (from the X
                          server, every few ms) that shows what it shows 1.5 s later (0.3 s on
                          small files), with a grab's cost. Aim: 1.3x open_SIZE. With --huge on
                          the 1 GB file, else on the 1 MB one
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
    explicit FixedPrompts(QString path)
        : answer(std::move(path))
    {}
    QString openpath(QWidget *, const QString &) override { return answer; }
    QString savepath(QWidget *, const QString &) override { return answer; }
    bool yesno(QWidget *, const QString &, const QString &) override { return false; }
    void error(QWidget *, const QString &text) override { std::fprintf(stderr, "error: %s\n", qPrintable(text)); }
    void info(QWidget *, const QString &, const QString &) override {}

private:
    QString answer;
};

// One figure in kB of this process's own address space, in MB: a line "Field: N kB" of a file of
// /proc/self. Not getrusage: its peak carries over an exec, so every child would inherit the
// driver's peak, which holds the largest file.
double megabytes(const char *file, QByteArrayView field)
{
    QFile status(QString::fromLatin1(file));
    if (!status.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", file);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    qFatal("no %s in %s", field.data(), file);
}

double peakmegabytes()
{
    return megabytes("/proc/self/status", "VmHWM:");
}

void report(const QString &name, double value)
{
    std::printf("result %s %.6f %.1f\n", qPrintable(name), value, peakmegabytes());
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

// Mostly ASCII text in lines of 20 to 120 characters, about 5% of them multi-byte, as one stream
// from a fixed seed: the lines of a file written in pieces are those of one generated whole, so
// that the 1 GB file is the start of the larger one.
class Lines
{
public:
    // Whole lines onto bytes until it holds at least size bytes.
    void append(QByteArray &bytes, qint64 size)
    {
        const QString multibyte = u"éüßçøñ€αβγжщ中文😀"_s;
        QString line;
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
    }

private:
    QRandomGenerator random{20261215};
};

QByteArray generate(qint64 size)
{
    QByteArray bytes;
    bytes.reserve(size + 256);
    Lines().append(bytes, size);
    return bytes;
}

// Prose in paragraphs of 2 to 4 KB, each one line that wraps over some 25 to 50 rows of the
// window: sentences of 4 words or more, words of 1 to 12 letters, about 5% of the letters multi-byte.
QByteArray prose(qint64 size)
{
    QRandomGenerator random(20261216);
    QList<QByteArray> multibyte;
    for (const char32_t letter : QStringView(u"éüßçøñ€αβγжщ中文😀").toUcs4())
        multibyte << QString::fromUcs4(&letter, 1).toUtf8();
    QByteArray bytes;
    bytes.reserve(size + 4200);
    while (bytes.size() < size) {
        const qsizetype end = bytes.size() + 2000 + random.bounded(2001);
        bool capital = true;
        for (int words = 1; bytes.size() < end; ++words) {
            const int length = 1 + random.bounded(12);
            for (int i = 0; i < length; ++i) {
                if (random.bounded(100) < 5)
                    bytes += multibyte[random.bounded(int(multibyte.size()))];
                else
                    bytes += char((capital && i == 0 ? 'A' : 'a') + random.bounded(26));
            }
            capital = words >= 4 && random.bounded(10) == 0;
            if (capital)
                words = 0;
            bytes += capital ? ". " : " ";
        }
        bytes.chop(1);
        bytes += ".\n";
    }
    return bytes;
}

// NUL bytes only, or with a line feed after every 0 to 3999 of them.
QByteArray nuls(qint64 size, bool linefeeds)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator random(20261217);
    for (qint64 at = random.bounded(4000); linefeeds && at < size; at += 1 + random.bounded(4000))
        bytes[at] = '\n';
    return bytes;
}

// A screen reader's end of accessibility: Qt's bridge takes every event, and it and the reader
// behind it read what the event points at. The events and the UTF-16 units of text they read are
// counted, so that a figure shows what came.
qint64 heardevents = 0;
qint64 heardunits = 0;

void hear(QAccessibleEvent *event)
{
    QAccessibleInterface *object = event->accessibleInterface();
    if (!object)
        return;
    ++heardevents;
    QAccessibleTextInterface *text = object->textInterface();
    switch (event->type()) {
    case QAccessible::TextInserted:
        heardunits += static_cast<QAccessibleTextInsertEvent *>(event)->textInserted().size();
        break;
    case QAccessible::TextRemoved:
        heardunits += static_cast<QAccessibleTextRemoveEvent *>(event)->textRemoved().size();
        break;
    case QAccessible::TextUpdated: {
        const auto *update = static_cast<QAccessibleTextUpdateEvent *>(event);
        heardunits += update->textRemoved().size() + update->textInserted().size();
        break;
    }
    case QAccessible::TextCaretMoved:
        // The bridge sends the caret; the reader then reads the character, the word or the line
        // there, depending on the key, and the length of the text.
        if (text) {
            const int caret = text->cursorPosition();
            text->characterCount();
            for (const auto boundary :
                 {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
                int start = 0;
                int end = 0;
                heardunits += text->textAtOffset(caret, boundary, &start, &end).size();
            }
        }
        break;
    case QAccessible::TextSelectionChanged:
        if (text && text->selectionCount() > 0) {
            int start = 0;
            int end = 0;
            text->selection(0, &start, &end);
        }
        break;
    case QAccessible::ValueChanged:
        if (QAccessibleValueInterface *value = object->valueInterface())
            value->currentValue();
        break;
    default:
        heardunits += object->text(QAccessible::Name).size();
        object->state();
        break;
    }
}

// Accessibility on, as a screen reader's bridge turns it on, with hear() in the bridge's place.
void listen()
{
    QAccessible::installUpdateHandler(hear);
    QAccessible::installRootObjectHandler([](QObject *) {});
    QGuiApplicationPrivate::platformIntegration()->accessibility()->setActive(true);
    if (!QAccessible::isActive())
        qFatal("accessibility did not become active");
}

struct Editor : TextAreaHandle
{
    QMainWindow root;
    FixedPrompts prompts;
    TextEditor editor{&root, prompts};

    explicit Editor(const QString &path)
        : TextAreaHandle(&root)
        , prompts(path)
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
        if (view()->text().isempty())
            qFatal("the file did not open");
    }
    // In byte offsets, which reach past the 2^31 UTF-16 units of TextAreaHandle's.
    TextView *view() const { return textareawidget::of(*this); }
    QString status() const { return root.findChild<QLabel *>(u"titlebar"_s)->text(); }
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
    readinto(
        path, [&](qsizetype capacity) { return (block = ByteBlock::allocate(capacity)).data(); }, u"read_floor_huge"_s);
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
        qFatal("%s", qPrintable(read.error()));
    const QString copy = path + u".saved"_s;
    timer.start();
    const QString error = TextFile::write(copy, read.text(), "UTF-8");
    report(u"write"_s, timer.nsecsElapsed() / 1e9);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    QFile::remove(copy);
}

// A counter of the kernel's memory management (thp_fault_alloc, compact_stall, ...) from
// /proc/vmstat; 0 where the kernel has none.
qint64 vmstat(QByteArrayView counter)
{
    QFile file(u"/proc/vmstat"_s);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words[0] == counter)
            return words[1].toLongLong();
    }
    return 0;
}

// What another program does with memory between two opens: takes pages of ordinary memory (not
// advised for huge pages), has the kernel fill them, and gives them back.
void othermemorywork(qsizetype bytes)
{
    void *memory
        = ::mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (memory == MAP_FAILED)
        qFatal("no memory for the other work: %s", std::strerror(errno));
    ::munmap(memory, size_t(bytes));
}

// The floor of one open in the tail: the file read() into a fresh 2 MiB-aligned mapping advised for
// huge pages, made here rather than by ByteBlock, so that it stays what it is when ByteBlock changes.
double plainread(const QString &path)
{
    constexpr size_t hugepage = 2 * 1024 * 1024;
    const QByteArray encoded = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (fd < 0 || ::fstat(fd, &status) != 0)
        qFatal("cannot read %s: %s", encoded.constData(), std::strerror(errno));
    const size_t capacity = size_t(status.st_size) + 1;
    const size_t length = (capacity + hugepage - 1) / hugepage * hugepage + hugepage;
    void *mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        qFatal("no memory for the floor: %s", std::strerror(errno));
    char *memory
        = static_cast<char *>(mapped) + (hugepage - reinterpret_cast<std::uintptr_t>(mapped) % hugepage) % hugepage;
    ::madvise(memory, length - hugepage, MADV_HUGEPAGE);
    size_t size = 0;
    for (ssize_t count; (count = ::read(fd, memory + size, capacity - size)) > 0;)
        size += size_t(count);
    ::close(fd);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::munmap(mapped, length);
    if (size != size_t(status.st_size))
        qFatal("read %zu of %lld bytes", size, qlonglong(status.st_size));
    return seconds;
}

// Opens of one file through the document layer, one after another in one process as a user's
// session makes them, each after other memory work and every third also after a pause as long as a
// user may take in the file dialog; the floor is measured the same way between them. The median
// and the slowest of each, and what the kernel's memory management did meanwhile.
void childreadtail(const QString &path, int count, qsizetype otherwork, int pausems)
{
    const qint64 compactstalls = vmstat("compact_stall");
    const qint64 hugepages = vmstat("thp_fault_alloc");
    const qint64 fallbacks = vmstat("thp_fault_fallback");
    std::vector<double> opens;
    std::vector<double> floors;
    for (int i = 0; i < 2 * count; ++i) {
        othermemorywork(otherwork);
        if (i / 2 % 3 == 2)
            std::this_thread::sleep_for(std::chrono::milliseconds(pausems));
        // Each pair in the other order, so that neither always comes first after a pause.
        if ((i % 2 == 0) == (i / 2 % 2 == 0)) {
            floors.push_back(plainread(path));
            continue;
        }
        QElapsedTimer timer;
        timer.start();
        TextFile::Read read = TextFile::read(path, "UTF-8");
        if (!read.ok())
            qFatal("%s", qPrintable(read.error()));
        TextDocument document;
        document.settext(std::move(read.buffer));
        opens.push_back(timer.nsecsElapsed() / 1e9);
    }
    report(u"read_tail"_s, median(opens));
    report(u"read_tail_slowest"_s, *std::max_element(opens.begin(), opens.end()));
    report(u"read_tail_floor"_s, median(floors));
    report(u"read_tail_floor_slowest"_s, *std::max_element(floors.begin(), floors.end()));
    report(u"read_tail_compact_stalls"_s, double(vmstat("compact_stall") - compactstalls));
    report(u"read_tail_huge_pages"_s, double(vmstat("thp_fault_alloc") - hugepages));
    report(u"read_tail_fallbacks"_s, double(vmstat("thp_fault_fallback") - fallbacks));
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
    void (*prepare)(Editor &) = nullptr;  // before each repetition, untimed, with the caret in place
};

void press(Editor &e, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(e.txtarea(), key, modifiers);
}

// One notch of the mouse wheel on the text; direction 1 scrolls down, -1 up.
void wheelnotch(Editor &e, int direction)
{
    const QPointF inside(e.viewport()->width() / 2.0, e.viewport()->height() / 2.0);
    QWheelEvent wheel(inside, e.viewport()->mapToGlobal(inside), QPoint(), QPoint(0, -120 * direction), Qt::NoButton,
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
        {u"wheel"_s, [](Editor &e) { wheelnotch(e, 1); }, {Start, Middle}},
        {u"resize"_s, resizewindow, {Start, Middle, End}},
        // The first edit far from the last one: a character was just typed at the end, and the
        // chunk at the start gets its first edit (once in a run; the later ones find it edited).
        {u"far_type"_s,
         [](Editor &e) {
             press(e, Qt::Key_Home, Qt::ControlModifier);
             press(e, Qt::Key_X);
         },
         {End},
         [](Editor &e) { press(e, Qt::Key_X); }},
    };
    return all;
}

// In bytes.
qsizetype positionof(const Editor &e, Where where)
{
    const TextBuffer &text = e.view()->text();
    switch (where) {
    case Where::Start: return 0;
    case Where::Middle: return text.characterstart(text.size() / 2);
    case Where::End: return text.size();
    }
    return 0;
}

enum class Listener { None, ScreenReader };

// Each named action, repeated with the caret put back where it is timed, with the median and the
// slowest of the repetitions: as many as asked for, or as many as start within a few seconds, so
// that an action that takes seconds still ends.
void childkeys(const QString &path, int repetitions, const QStringList &names, Listener listener)
{
    constexpr qint64 budget = 5'000'000'000;  // ns
    if (listener == Listener::ScreenReader)
        listen();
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
            qint64 events = 0;
            qint64 units = 0;
            QElapsedTimer spent;
            spent.start();
            while (int(times.size()) < repetitions && (times.empty() || spent.nsecsElapsed() < budget)) {
                e.view()->setcaret(positionof(e, where));
                if (action->prepare)
                    action->prepare(e);
                e.settle();
                const QSize before = e.viewport()->size();
                const qint64 heard = heardevents;
                const qint64 read = heardunits;
                QElapsedTimer timer;
                timer.start();
                action->perform(e);
                e.settle();
                times.push_back(timer.nsecsElapsed() / 1e9);
                events += heardevents - heard;
                units += heardunits - read;
                if (action->perform == resizewindow && e.viewport()->size() == before)
                    qFatal("the window did not resize");
            }
            const QString figure = name + u"_"_s + QLatin1StringView(nameof(where));
            report(figure, median(times));
            report(figure + u"_slowest"_s, *std::max_element(times.begin(), times.end()));
            report(figure + u"_count"_s, double(times.size()));
            report(figure + u"_events"_s, double(events) / double(times.size()));
            report(figure + u"_units"_s, double(units) / double(times.size()));
        }
    }
}

// Forced row breaks over all of a long line, laid out as the text area lays it out.
void childbreaks(const QString &path)
{
    Editor e(path);
    e.open();
    LayoutEngine engine;
    engine.setfont(e.view()->font());
    engine.settext(&e.view()->text());
    engine.setsize(e.viewport()->width() - 8, e.viewport()->height() - 8);
    qint64 forced = 0;
    LayoutEngine::Row row = engine.firstrow();
    forced += engine.layout(row.unit).forced;
    for (LayoutEngine::Row next = row; engine.nextrow(next); row = next) {
        if (next.unit != row.unit) {
            engine.trim();
            forced += engine.layout(next.unit).forced;
        }
    }
    report(u"breaks"_s, double(forced));
}

// Selects all the text, types one character over it and deletes that with Backspace, each timed
// to the repaint when asked.
void replaceall(Editor &e, const QString &prefix)
{
    e.setcursor(0);
    press(e, Qt::Key_End, Qt::ControlModifier | Qt::ShiftModifier);
    e.settle();
    if (e.anchor() != 0 || e.cursor() != e.length())
        qFatal("Ctrl+Shift+End did not select all the text");
    QElapsedTimer timer;
    timer.start();
    press(e, Qt::Key_X);
    e.settle();
    report(prefix, timer.nsecsElapsed() / 1e9);
    if (e.length() != 1)
        qFatal("typing over the whole text left %d characters", e.length());
    report(prefix + u"_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    timer.start();
    press(e, Qt::Key_Backspace);
    e.settle();
    report(prefix + u"_backspace"_s, timer.nsecsElapsed() / 1e9);
    if (e.length() != 0)
        qFatal("Backspace left %d characters", e.length());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Types over all of a file's text and deletes it, and tells the memory the process holds afterwards
// against the idle editor's. The idle editor has shown and deleted the file's first 64 KB the same
// way first, so that the fonts and caches any such text brings count on both sides and what
// differs is what the file leaves behind; the memory before anything was shown is given too.
void childreplaceall(const QString &path)
{
    Editor e(path);
    report(u"new_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    e.txtarea()->setFocus();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    e.settext(QString::fromUtf8(file.read(64 * 1024)));
    e.settle();
    replaceall(e, u"sample"_s);
    report(u"idle_rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    e.open();
    replaceall(e, u"replace_all"_s);
    report(u"held"_s, e.text().toUtf8().size() / 1e6);
    report(u"rss"_s, megabytes("/proc/self/status", "VmRSS:"));
    report(u"anonymous"_s, megabytes("/proc/self/status", "RssAnon:"));
    report(u"pss"_s, megabytes("/proc/self/smaps_rollup", "Pss:"));
}

// One way to scroll the text; direction 1 scrolls down, -1 up.
struct Scroll
{
    QString name;
    void (*perform)(Editor &, int direction);
};

QScrollBar *scrollbar(const Editor &e)
{
    return qobject_cast<QAbstractScrollArea *>(e.txtarea())->verticalScrollBar();
}

const std::vector<Scroll> &scrolls()
{
    static const std::vector<Scroll> all{
        {u"wheel"_s, wheelnotch},
        {u"arrow"_s,
         [](Editor &e, int direction) {
             scrollbar(e)->triggerAction(direction > 0 ? QAbstractSlider::SliderSingleStepAdd
                                                       : QAbstractSlider::SliderSingleStepSub);
         }},
        {u"pagekey"_s, [](Editor &e, int direction) { press(e, direction > 0 ? Qt::Key_PageDown : Qt::Key_PageUp); }},
        {u"pagebar"_s,
         [](Editor &e, int direction) {
             scrollbar(e)->triggerAction(direction > 0 ? QAbstractSlider::SliderPageStepAdd
                                                       : QAbstractSlider::SliderPageStepSub);
         }},
    };
    return all;
}

// Where a run of scroll steps starts, and which way it goes.
struct Stretch
{
    const char *name;
    Where where;
    int direction;
};

constexpr Stretch stretches[]{
    {"down_start", Where::Start, 1},
    {"down_middle", Where::Middle, 1},
    {"up_middle", Where::Middle, -1},
    {"up_end", Where::End, -1},
};

// The text at the top left of the text area, as a screen reader finds it: it changes when the text
// scrolls.
int topoffset(const Editor &e)
{
    QAccessibleInterface *area = QAccessible::queryAccessibleInterface(e.txtarea());
    return area->textInterface()->offsetAtPoint(e.viewport()->mapToGlobal(QPoint(2, 2)));
}

// Each named way to scroll, steps times in a row from each place, every step timed to the repaint,
// with the median, the slowest, how many steps moved the text and how far: an arrow should move a
// row or a few, a page about a screenful.
void childscroll(const QString &path, int steps, const QStringList &names)
{
    Editor e(path);
    e.open();
    e.txtarea()->setFocus();
    for (const QString &name : names) {
        const auto scroll = std::find_if(scrolls().begin(), scrolls().end(),
                                         [&](const Scroll &candidate) { return candidate.name == name; });
        if (scroll == scrolls().end())
            qFatal("no way to scroll called %s", qPrintable(name));
        for (const Stretch &stretch : stretches) {
            e.view()->setcaret(positionof(e, stretch.where));
            e.settle();
            std::vector<double> times;
            std::vector<double> distances;  // UTF-16 units, of the steps that moved the text
            for (int i = 0; i < steps; ++i) {
                const int top = topoffset(e);
                QElapsedTimer timer;
                timer.start();
                scroll->perform(e, stretch.direction);
                e.settle();
                times.push_back(timer.nsecsElapsed() / 1e9);
                if (topoffset(e) != top)
                    distances.push_back(std::abs(topoffset(e) - top));
            }
            const QString figure = name + u"_"_s + QLatin1StringView(stretch.name);
            report(figure, median(times));
            report(figure + u"_slowest"_s, *std::max_element(times.begin(), times.end()));
            report(figure + u"_moved"_s, double(distances.size()));
            report(figure + u"_distance"_s, median(distances));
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

// A slow disk, as a network folder or a failing drive is: every read and write takes at most
// 16 KiB, after a pause of this many milliseconds. 0: the real disk.
int slowpause = 0;
constexpr size_t slowpiece = 16 * 1024;

void slowdisk(int pausems)
{
    slowpause = pausems;
    SystemCalls::calls().read = [](int fd, void *buffer, size_t count) -> ssize_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(slowpause));
        return SystemCalls::real().read(fd, buffer, std::min(count, slowpiece));
    };
    SystemCalls::calls().write = [](int fd, const void *buffer, size_t count) -> ssize_t {
        std::this_thread::sleep_for(std::chrono::milliseconds(slowpause));
        return SystemCalls::real().write(fd, buffer, std::min(count, slowpiece));
    };
}

// The progress dialog of one command as the user sees it: when it first shows, each change of its
// label or bar, and when it goes; found as the active modal widget from a timer, which fires each
// time the work lets events through. With escape, Escape is pressed on it when it is first seen.
class DialogWatch
{
public:
    explicit DialogWatch(bool pressescape)
        : escape(pressescape)
    {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [this] { look(); });
        timer.start();
        clock.start();
    }

    qint64 shown = -1;  // ns from the start of the command; -1: never shown
    qint64 pressed = -1;  // when Escape was pressed
    qint64 closed = -1;  // when the dialog went
    std::vector<qint64> updates;  // when its label or bar was seen changed, the first sighting included
    QElapsedTimer clock;

    // The longest time the dialog stood still while shown: between two updates, or from the last
    // one to its closing.
    qint64 longestgap() const
    {
        qint64 longest = 0;
        for (size_t i = 1; i < updates.size(); ++i)
            longest = std::max(longest, updates[i] - updates[i - 1]);
        if (!updates.empty() && closed >= 0)
            longest = std::max(longest, closed - updates.back());
        return longest;
    }

private:
    // The progress dialog while it shows; it is not modal, so it is found among the windows.
    static QProgressDialog *progressdialog()
    {
        for (QWidget *window : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<QProgressDialog *>(window);
            if (dialog && dialog->isVisible() && dialog->objectName() == u"progress"_s)
                return dialog;
        }
        return nullptr;
    }

    void look()
    {
        QProgressDialog *dialog = progressdialog();
        if (!dialog)
            return;
        const qint64 now = clock.nsecsElapsed();
        if (shown < 0) {
            shown = now;
            QObject::connect(dialog, &QObject::destroyed, [this] { closed = clock.nsecsElapsed(); });
        }
        if (dialog->labelText() != label || dialog->value() != value) {
            label = dialog->labelText();
            value = dialog->value();
            updates.push_back(now);
        }
        if (escape && pressed < 0) {
            pressed = clock.nsecsElapsed();
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
    }

    bool escape;
    QString label;
    int value = -1;
    QTimer timer;
};

// One long Open or Save, watched as it runs to its end, and one stopped with Escape as soon as its
// dialog shows; pausems > 0 makes the disk slow (slowdisk). A save first opens the file, on the
// real disk, and saves it as it is.
void childprogress(const QString &path, const QString &command, int pausems)
{
    Editor e(path);
    const bool saving = command == u"save"_s;
    if (saving)
        e.open();
    if (pausems > 0)
        slowdisk(pausems);
    const auto perform = [&] {
        if (saving)
            e.editor.savefile();
        else
            e.editor.openfile();
    };
    const QString before = e.status();
    {
        DialogWatch stopped(true);
        perform();
        const qint64 returned = stopped.clock.nsecsElapsed();
        e.settle();
        if (stopped.pressed >= 0)
            report(u"escape"_s, (returned - stopped.pressed) / 1e9);
        report(u"stopped"_s, e.status() == before);
        report(u"stopped_command"_s, returned / 1e9);
    }
    DialogWatch watch(false);
    perform();
    const qint64 returned = watch.clock.nsecsElapsed();
    e.settle();
    if (!e.status().startsWith(saving ? u"Saved Successfully"_s : u"Opened Successfully"_s))
        qFatal("the %s did not succeed: %s", qPrintable(command), qPrintable(e.status()));
    if (watch.shown >= 0) {
        report(u"shown"_s, watch.shown / 1e9);
        report(u"gap"_s, watch.longestgap() / 1e9);
        report(u"updates"_s, double(watch.updates.size()));
        report(u"showing"_s, ((watch.closed >= 0 ? watch.closed : returned) - watch.shown) / 1e9);
    }
    report(u"command"_s, returned / 1e9);
}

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
template<typename Check>
void waitfor(const char *what, Check check)
{
    QElapsedTimer waited;
    waited.start();
    while (!check()) {
        if (waited.elapsed() > 20'000)
            qFatal("timed out waiting for %s", what);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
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
    manager.setStandardOutputFile(QProcess::nullDevice());
    manager.setStandardErrorFile(QProcess::nullDevice());
    // Named on the display before it has finished starting, openbox may lose a window shown in
    // between; its startup command runs once it has.
    const QString started = home.filePath(u"window manager started"_s);
    manager.start(u"openbox"_s, {u"--startup"_s, u"touch '%1'"_s.arg(started)});
    waitfor("openbox", [&] { return QFile::exists(started); });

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

int child(const QStringList &arguments)
{
    const QString mode = arguments.value(2);
    const QString path = arguments.value(3);
    const int count = arguments.value(4).toInt();
    const QStringList names = arguments.value(5).split(u',');
    if (mode == u"startup")
        childstartup(path.toLongLong());
    else if (mode == u"startup_floor")
        childstartupfloor(path.toLongLong());
    else if (mode == u"open")
        childopen(path);
    else if (mode == u"read_floor_malloc")
        childreadfloormalloc(path);
    else if (mode == u"read_floor_huge")
        childreadfloorhuge(path);
    else if (mode == u"save")
        childsave(path);
    else if (mode == u"save_floor")
        childsavefloor(path);
    else if (mode == u"read")
        childread(path);
    else if (mode == u"read_tail")
        childreadtail(path, count, names.value(0).toLongLong(), names.value(1).toInt());
    else if (mode == u"keys")
        childkeys(path, count, names, Listener::None);
    else if (mode == u"breaks")
        childbreaks(path);
    else if (mode == u"keys_screenreader")
        childkeys(path, count, names, Listener::ScreenReader);
    else if (mode == u"replace_all")
        childreplaceall(path);
    else if (mode == u"scroll")
        childscroll(path, count, names);
    else if (mode == u"paste")
        childpaste(path, arguments.value(4).toLongLong());
    else if (mode == u"progress")
        childprogress(path, names.value(0), count);
    else if (mode == u"window_open")
        childwindowopen(path, count);
    else
        return 2;
    return 0;
}

using Results = QMap<QString, QPair<double, double>>;  // name -> (seconds, peak MB)

// Starts this program for one measurement, on the offscreen platform unless the environment names
// another; returns its "result" lines.
Results measure(const QStringList &arguments,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setProcessEnvironment(environment);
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
Results medians(const QStringList &arguments, int runs,
                const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
{
    QMap<QString, std::vector<double>> seconds;
    QMap<QString, std::vector<double>> peaks;
    for (int run = 0; run < runs; ++run) {
        const Results results = measure(arguments, environment);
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
    QString aim = {};  // the aim and whether the figure met it; empty: no aim
    bool missed = false;
};

// The aim of a figure that every repetition should meet: its median and its slowest.
void aimat(Row &row, double limit, double slowest)
{
    const QString at = limit < 1 ? u"%1 ms"_s.arg(limit * 1000, 0, 'g', 3) : u"%1 s"_s.arg(limit, 0, 'g', 3);
    row.missed = row.seconds > limit || slowest > limit;
    row.aim = u"aim %1: %2"_s.arg(at,
                                  row.seconds > limit   ? u"MISSED"_s
                                      : slowest > limit ? u"MISSED by the slowest"_s
                                                        : u"met"_s);
}

// The aim of a figure against its floor: at most times the floor.
void aimatfloor(Row &row, double times)
{
    row.missed = row.seconds > times * row.floor;
    row.aim = u"aim %1x the floor: %2"_s.arg(times).arg(row.missed ? u"MISSED"_s : u"met"_s);
}

void printrows(const QList<Row> &rows)
{
    std::printf("\n%-38s %10s %10s %8s %9s  %s\n", "figure", "seconds", "floor s", "ratio", "peak MB", "");
    QStringList missed;
    qsizetype aims = 0;
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        const QString aim = row.aim.isEmpty() ? QString() : u"  [%1]"_s.arg(row.aim);
        std::printf("%-38s %10.4f %10.4f %8.2f %9.1f  %s%s\n", qPrintable(row.name), row.seconds, row.floor, ratio,
                    row.peak, qPrintable(row.note), qPrintable(aim));
        aims += !row.aim.isEmpty();
        if (row.missed)
            missed << row.name;
    }
    std::printf("\nAims missed: %lld of %lld%s%s\n", qlonglong(missed.size()), qlonglong(aims),
                missed.isEmpty() ? "" : ": ", qPrintable(missed.join(u", "_s)));
    std::printf("\n");
    for (const Row &row : rows) {
        const double ratio = row.floor > 0 ? row.seconds / row.floor : 0;
        std::printf("%s %.6f %.6f %.3f %.1f\n", qPrintable(row.name), row.seconds, row.floor, ratio, row.peak);
    }
    std::fflush(stdout);
}

QString labelof(qint64 size)
{
    if (size >= 1'000'000'000)
        return QString::number(size / 1'000'000'000) + u"GB"_s;
    if (size >= 1'000'000)
        return QString::number(size / 1'000'000) + u"MB"_s;
    return QString::number(size / 1000) + u"KB"_s;
}

QString writefile(const QTemporaryDir &scratch, const QString &name, const QByteArray &bytes)
{
    const QString path = scratch.filePath(name);
    QFile file(path);
    // On the disk before anything is timed: a gigabyte still being written back slows the first
    // figures and not the floors after them.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()
        || ::fsync(file.handle()) != 0)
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

// Open, save and the file layer on one file; with aims, open within 3 times its read floor and save
// within 1.5 times its write floor.
QList<Row> filerows(const QString &path, const QString &label, int runs, bool aims)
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
    QList<Row> rows{
        Row{u"open_"_s + label, open[u"open"_s].first, readfloor, peak,
            u"floor: %1 read; above the idle editor (%2 MB) %3x the file"_s
                .arg(mallocfloor <= hugefloor ? u"malloc"_s : u"huge-page"_s)
                .arg(open[u"idle_editor"_s].second, 0, 'f', 1)
                .arg((peak - open[u"idle_editor"_s].second) / megabytes, 0, 'f', 2)},
        Row{u"read_floor_malloc_"_s + label, mallocfloor, 0, malloced[u"read_floor_malloc"_s].second,
            u"read into fresh memory from operator new"_s},
        Row{u"read_floor_huge_"_s + label, hugefloor, 0, huge[u"read_floor_huge"_s].second,
            u"read into a 2 MiB-aligned MADV_HUGEPAGE mapping"_s},
        Row{u"save_"_s + label, save[u"save"_s].first, writefloor, save[u"save"_s].second, u"floor: write + fsync"_s},
        Row{u"read_"_s + label, read[u"read"_s].first, readfloor, read[u"read"_s].second,
            u"the file layer: read and check"_s},
        Row{u"check_"_s + label, huge[u"check"_s].first, 0, 0, u"UTF-8 and line-end pass, ~5% non-ASCII"_s},
        Row{u"check_ascii_"_s + label, huge[u"check_ascii"_s].first, 0, 0, u"the same pass over ASCII"_s},
        Row{u"write_"_s + label, read[u"write"_s].first, writefloor, 0, u"the file layer: atomic save"_s},
    };
    if (aims) {
        aimatfloor(rows[0], 3);
        aimatfloor(rows[3], 1.5);
    }
    return rows;
}

// The slow tail of opening: many opens of one file in one process, with other memory work and
// pauses between them (childreadtail), the median and the slowest beside the same of the floor.
QList<Row> tailrows(const QString &path, const QString &label, const Options &options)
{
    const int count = options.quick ? 3 : 20;
    const qsizetype otherwork = options.quick ? 16 << 20 : 256 << 20;
    const int pausems = options.quick ? 0 : 2500;
    const Results results = measure(
        {u"read_tail"_s, path, QString::number(count), QString::number(otherwork) + u","_s + QString::number(pausems)});
    const double slowest = results[u"read_tail_slowest"_s].first;
    Row median{u"read_tail_"_s + label, results[u"read_tail"_s].first, results[u"read_tail_floor"_s].first, 0,
               u"median of %1 TextFile::read in one process, each after %2 MB of other memory work, every third "
               "also after %3 s; floor: read() into fresh huge-page memory; compaction stalls %4, huge pages %5, "
               "fallbacks %6"_s.arg(count)
                   .arg(otherwork >> 20)
                   .arg(pausems / 1000.0)
                   .arg(results[u"read_tail_compact_stalls"_s].first)
                   .arg(results[u"read_tail_huge_pages"_s].first)
                   .arg(results[u"read_tail_fallbacks"_s].first)};
    aimat(median, 0.3, slowest);
    Row tail{u"read_tail_slowest_"_s + label, slowest, results[u"read_tail_floor_slowest"_s].first, 0,
             u"the slowest of the same; floor: the slowest of its own"_s};
    return {median, tail};
}

// What a user may wait for a key or a scroll step, so that the window keeps up with the screen.
constexpr double frame = 0.016;

// Runs a child mode that takes a list of names: one process per name, or one for all when quick.
Results eachname(const QString &mode, const QString &path, int count, const QStringList &names, const Options &options)
{
    if (options.quick)
        return measure({mode, path, QString::number(count), names.join(u',')});
    Results results;
    for (const QString &name : names)
        results.insert(measure({mode, path, QString::number(count), name}));
    return results;
}

// Every action at every place it is timed, with or without a screen reader listening.
QList<Row> keyrows(const QString &path, const QString &prefix, const QString &label, const Options &options,
                   Listener listener)
{
    QStringList names;
    for (const Action &action : actions())
        names << action.name;
    const bool reader = listener == Listener::ScreenReader;
    const Results results
        = eachname(reader ? u"keys_screenreader"_s : u"keys"_s, path, options.quick ? 3 : 25, names, options);
    QList<Row> rows;
    for (const Action &action : actions()) {
        for (const Where where : action.where) {
            const QString figure = action.name + u"_"_s + QLatin1StringView(nameof(where));
            const double slowest = results[figure + u"_slowest"_s].first;
            QString note = u"median of %1; slowest %2 ms"_s.arg(results[figure + u"_count"_s].first)
                               .arg(slowest * 1000, 0, 'f', 1);
            if (reader)
                note += u"; %1 events, %2 characters read a key"_s.arg(results[figure + u"_events"_s].first, 0, 'f', 1)
                            .arg(results[figure + u"_units"_s].first, 0, 'f', 0);
            Row row{prefix + figure + u"_"_s + label, results[figure].first, 0, results[figure].second, note};
            aimat(row, frame, slowest);
            rows << row;
        }
    }
    return rows;
}

// The forced row breaks of a long line of each kind.
QList<Row> breakrows(const QTemporaryDir &scratch, const Options &options)
{
    const qint64 size = options.quick ? 200'000 : 2'000'000;
    QRandomGenerator random(20270101);
    QByteArray binary(size, Qt::Uninitialized);
    for (char &byte : binary)
        byte = char(random.bounded(256));
    const QList<std::pair<QString, QByteArray>> kinds{
        {u"prose"_s, generate(size).replace('\n', ' ')},
        {u"base64"_s, binary.toBase64().left(size)},
        {u"nul"_s, QByteArray(size, '\0')},
        {u"equals"_s, QByteArray(size, '=')},
    };
    QList<Row> rows;
    for (const auto &[kind, bytes] : kinds) {
        const QString path = writefile(scratch, u"breaks.txt"_s, bytes);
        const auto counted = measure({u"breaks"_s, path});
        Row row{u"forced_breaks_"_s + kind, counted[u"breaks"_s].first, 0, counted[u"breaks"_s].second,
                u"a count, not seconds: rows cut short in one line of %1"_s.arg(labelof(size))};
        row.missed = row.seconds > 0;
        row.aim = u"aim 0: %1"_s.arg(row.missed ? u"MISSED"_s : u"met"_s);
        rows << row;
        QFile::remove(path);
    }
    return rows;
}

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

// The rows of one platform's typing over everything, from the medians of its processes.
QList<Row> replacerows(const QString &prefix, const QString &label, qint64 size, Results results)
{
    const double limit = std::max(0.05, 0.5 * size / 1e9);
    Row typed{prefix + u"replace_all_"_s + label, results[u"replace_all"_s].first, 0, results[u"replace_all"_s].second,
              u"a character typed over a selection of all the text, to the repaint"_s};
    aimat(typed, limit, typed.seconds);
    Row erased{prefix + u"replace_all_backspace_"_s + label, results[u"replace_all_backspace"_s].first, 0,
               results[u"replace_all_backspace"_s].second, u"then Backspace, to the repaint"_s};
    aimat(erased, limit, erased.seconds);
    const double idle = results[u"idle_rss"_s].first;
    const double held = results[u"held"_s].first;
    Row memory{prefix + u"replace_all_rss_"_s + label, results[u"rss"_s].first, idle + held, results[u"rss"_s].second,
               u"MB, not s: resident after both, against the idle editor's %1 MB (%2 MB before it showed "
               "any text) plus the text's %3 MB; PSS %4 MB, anonymous %5 MB; %6 MB after the typed character"_s
                   .arg(idle, 0, 'f', 1)
                   .arg(results[u"new_rss"_s].first, 0, 'f', 1)
                   .arg(held, 0, 'f', 1)
                   .arg(results[u"pss"_s].first, 0, 'f', 1)
                   .arg(results[u"anonymous"_s].first, 0, 'f', 1)
                   .arg(results[u"replace_all_rss"_s].first, 0, 'f', 1)};
    memory.missed = std::abs(memory.seconds / memory.floor - 1) > 0.10;
    memory.aim = u"aim within 10%: "_s + (memory.missed ? u"MISSED"_s : u"met"_s);
    return {typed, erased, memory};
}

// Typing over a selection of the whole text and Backspace after it, and the memory left: on the
// offscreen platform, and on X11 (x11_), where the selection is also the primary selection.
QList<Row> replacerows(const QString &path, const QString &label, const Options &options, const XServer &x11)
{
    const qint64 size = QFileInfo(path).size();
    QList<Row> rows = replacerows({}, label, size, medians({u"replace_all"_s, path}, options.runs));
    if (x11.display.isEmpty())
        return rows << Row{u"x11_replace_all_"_s + label, 0, 0, 0, u"not measured: Xvfb did not start"_s};
    return rows << replacerows(u"x11_"_s, label, size,
                               medians({u"replace_all"_s, path}, options.runs, x11.environment()));
}

// Every way to scroll, in runs of steps from the start, the middle and the end.
QList<Row> scrollrows(const QString &path, const QString &prefix, const QString &label, const Options &options)
{
    QStringList names;
    for (const Scroll &scroll : scrolls())
        names << scroll.name;
    const int steps = options.quick ? 3 : 50;
    const Results results = eachname(u"scroll"_s, path, steps, names, options);
    QList<Row> rows;
    for (const Scroll &scroll : scrolls()) {
        for (const Stretch &stretch : stretches) {
            const QString figure = scroll.name + u"_"_s + QLatin1StringView(stretch.name);
            const double slowest = results[figure + u"_slowest"_s].first;
            const int moved = int(results[figure + u"_moved"_s].first);
            Row row{prefix + figure + u"_"_s + label, results[figure].first, 0, results[figure].second,
                    u"median of %1 in a row; slowest %2 ms; %3 moved the text, by a median %4 characters"_s.arg(steps)
                        .arg(slowest * 1000, 0, 'f', 1)
                        .arg(moved)
                        .arg(results[figure + u"_distance"_s].first, 0, 'f', 0)};
            aimat(row, frame, slowest);
            if (moved == 0) {
                row.missed = true;
                row.aim = u"nothing scrolled"_s;
            }
            rows << row;
        }
    }
    return rows;
}

// The progress dialog of a long Open and a long Save: when it shows, how long it stands still, and
// how soon Escape ends the command. pausems > 0: on a slow disk (slowdisk).
QList<Row> progressrows(const QString &path, const QString &label, int pausems, int runs)
{
    QList<Row> rows;
    for (const QString &command : {u"open"_s, u"save"_s}) {
        const Results results = medians({u"progress"_s, path, QString::number(pausems), command}, runs);
        const QString prefix = u"progress_"_s + command + u"_"_s;
        const double commandtime = results[u"command"_s].first;
        if (!results.contains(u"shown"_s)) {
            Row none{prefix + u"shown_"_s + label, commandtime, 0, 0,
                     u"the %1 showed no dialog at all; the seconds are the whole %1"_s.arg(command)};
            aimat(none, 0.5, commandtime);
            rows << none;
        } else {
            const double shown = results[u"shown"_s].first;
            Row first{prefix + u"shown_"_s + label, shown, 0, results[u"shown"_s].second,
                      u"from the start of the %1 (%2 s in all) to its dialog shown: %3 ms after the %4 ms delay"_s
                          .arg(command)
                          .arg(commandtime, 0, 'f', 3)
                          .arg((shown - WorkProgress::delay / 1000.0) * 1000, 0, 'f', 1)
                          .arg(WorkProgress::delay)};
            aimat(first, 0.5, shown);
            Row gap{prefix + u"gap_"_s + label, results[u"gap"_s].first, 0, 0,
                    u"the longest time its label and bar stood still while shown, to its closing included; "
                    "%1 updates in %2 s"_s.arg(results[u"updates"_s].first)
                        .arg(results[u"showing"_s].first, 0, 'f', 3)};
            aimat(gap, 0.25, gap.seconds);
            rows << first << gap;
        }
        if (!results.contains(u"escape"_s)) {
            Row none{prefix + u"escape_"_s + label, 0, 0, 0,
                     u"not measured: the %1 that was to be stopped showed no dialog (it took %2 s)"_s.arg(command).arg(
                         results[u"stopped_command"_s].first, 0, 'f', 3)};
            rows << none;
            continue;
        }
        Row escape{prefix + u"escape_"_s + label, results[u"escape"_s].first, 0, 0,
                   results[u"stopped"_s].first > 0.5 ? u"Escape on the dialog to the command's return; stopped"_s
                                                     : u"Escape on the dialog to the command's return; NOT stopped: "
                                                       "it ran to its end"_s};
        aimat(escape, 0.2, escape.seconds);
        if (results[u"stopped"_s].first < 0.5) {
            escape.missed = true;
            escape.aim = u"not stopped"_s;
        }
        rows << escape;
    }
    return rows;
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
    const Results results = medians({u"window_open"_s, path, QString::number(settlems)}, runs, desktop.environment());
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

// The file of --huge larger than the rest, beside the program: written once (its lines are those of
// generate(), in pieces) and kept for the next run, which takes it again when its size and its first
// bytes are what would be written. What a stopped run left beside it goes first.
QString hugefile(qint64 size)
{
    const QString path = QCoreApplication::applicationDirPath() + u"/bench-"_s + labelof(size) + u".txt"_s;
    for (const QString &leftover : {u".floor"_s, u".saved"_s, u".part"_s})
        QFile::remove(path + leftover);
    constexpr qint64 longestline = 120 * 4 + 1;
    const QByteArray start = generate(64 * 1024);
    QFile file(path);
    if (file.size() >= size && file.size() < size + longestline && file.open(QIODevice::ReadOnly)
        && file.read(start.size()) == start) {
        // Read once, so that the first figure does not pay for the disk that the floors after it do not.
        while (!file.read(8 << 20).isEmpty()) {}
        return path;
    }
    std::fprintf(stderr, "quorrel-bench: writing %s, once\n", qPrintable(path));
    QFile part(path + u".part"_s);
    if (!part.open(QIODevice::WriteOnly))
        qFatal("cannot write %s", qPrintable(part.fileName()));
    Lines lines;
    QByteArray bytes;
    for (qint64 written = 0; written < size; written += bytes.size()) {
        bytes.clear();
        lines.append(bytes, std::min<qint64>(size - written, 64 << 20));
        if (part.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(part.fileName()));
    }
    // On the disk before anything is timed, as writefile() does.
    if (!part.flush() || ::fsync(part.handle()) != 0)
        qFatal("cannot write %s", qPrintable(part.fileName()));
    part.close();
    QFile::remove(path);
    if (!part.rename(path))
        qFatal("cannot rename %s", qPrintable(part.fileName()));
    return path;
}

int driver(const Options &options)
{
    const qint64 megabyte = 1'000'000;
    const qint64 gigabyte = 1000 * megabyte;
    const qint64 hugesize = 6 * gigabyte;
    QList<qint64> sizes{megabyte};
    if (!options.quick)
        sizes << 10 * megabyte << 100 * megabyte;
    if (options.huge)
        sizes << gigabyte << hugesize;
    const qint64 keysize = options.quick ? megabyte : 100 * megabyte;
    const qint64 linesize = options.quick ? megabyte : 10 * megabyte;
    const qint64 pastesize = options.quick ? megabyte : 10 * megabyte;
    const qint64 nulsize = options.quick ? 1000 : 10 * megabyte;
    const qint64 prosesize = options.quick ? megabyte : 50 * megabyte;
    // The real window opens this file; the progress dialog is watched on it, and on the 1 MB file
    // on a slow disk.
    const qint64 windowsize = options.huge ? gigabyte : megabyte;
    constexpr int slowpausems = 12;

    // Beside the program, on the disk the build lives on: /tmp may be memory, which flatters fsync.
    QTemporaryDir scratch(QCoreApplication::applicationDirPath() + u"/bench-XXXXXX"_s);
    const XServer x11;
    // Another server for the real editor's window, with a window manager, which x11_ figures lack.
    const XServer desktop;
    QList<Row> rows = startuprows(options.runs);

    for (const qint64 size : sizes) {
        const QString label = labelof(size);
        const bool kept = size == hugesize;
        const QString path = kept ? hugefile(size) : writefile(scratch, label + u".txt"_s, generate(size));
        const QList<Row> files = filerows(path, label, options.runs, kept);
        rows << files;
        if (size == keysize || size >= gigabyte)
            rows << keyrows(path, {}, label, options, Listener::None);
        if (size == keysize || size == gigabyte) {
            rows << keyrows(path, u"a11y_"_s, label, options, Listener::ScreenReader);
            rows << replacerows(path, label, options, x11);
        }
        if (size == keysize) {
            rows << tailrows(path, label, options);
            const auto paste = medians({u"paste"_s, path, QString::number(pastesize)}, options.runs);
            rows << Row{u"paste_"_s + labelof(pastesize) + u"_into_"_s + label, paste[u"paste"_s].first, 0,
                        paste[u"paste"_s].second, u"Ctrl+V in the middle, to the repaint"_s};
        }
        if (size == megabyte)
            rows << progressrows(path, u"slow_"_s + label, slowpausems, options.runs);
        if (size == windowsize) {
            if (size == gigabyte)
                rows << progressrows(path, label, 0, options.runs);
            rows << windowrows(path, label, files.first().seconds, options.runs, desktop);
        }
        if (!kept)
            QFile::remove(path);
    }

    const QString label = labelof(linesize);
    const QString line = writefile(scratch, u"line.txt"_s, generate(linesize).replace('\n', ' '));
    const auto open = medians({u"open"_s, line}, options.runs);
    rows << Row{u"line_open_"_s + label, open[u"open"_s].first, 0, open[u"open"_s].second,
                u"one line without a line break"_s};
    rows << keyrows(line, u"line_"_s, label, options, Listener::None);
    rows << scrollrows(line, u"line_"_s, label, options);
    QFile::remove(line);
    if (options.huge) {
        const QString hugeline = writefile(scratch, u"line.txt"_s, generate(gigabyte).replace('\n', ' '));
        rows << keyrows(hugeline, u"line_"_s, labelof(gigabyte), options, Listener::None);
        QFile::remove(hugeline);
    }
    rows << breakrows(scratch, options);

    for (const bool linefeeds : {true, false}) {
        const QString nul = writefile(scratch, u"nul.txt"_s, nuls(nulsize, linefeeds));
        rows << keyrows(nul, linefeeds ? u"a11y_nul_"_s : u"a11y_nul_line_"_s, labelof(nulsize), options,
                        Listener::ScreenReader);
        if (!linefeeds)
            rows << keyrows(nul, u"nul_line_"_s, labelof(nulsize), options, Listener::None);
        QFile::remove(nul);
    }

    const QString paragraphs = writefile(scratch, u"prose.txt"_s, prose(prosesize));
    rows << scrollrows(paragraphs, u"prose_"_s, labelof(prosesize), options);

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
    // A measurement that needs a desktop's X11 selection gets its platform from the driver.
    if (!measuring || !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The editor finds CONFIG/ and assets/ in its working directory.
    QDir::setCurrent(QStringLiteral(SOURCE_ROOT));
    if (measuring)
        return child(QCoreApplication::arguments());
    return driver(*options);
}
