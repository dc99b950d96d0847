// Opening, saving and the file layer alone, each beside its floor of plain reads and writes, and
// the slow tail of many opens in one session.
#include "files.h"

#include "document/byteblock.h"
#include "document/textdocument.h"
#include "files/textcodec.h"
#include "files/textfile.h"
#include "measure.h"
#include "measurededitor.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The file open for reading, with its status; qFatal if it cannot be.
int openforreading(const QByteArray &encoded, struct stat &status)
{
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fstat(fd, &status) != 0)
        qFatal("cannot read %s: %s", encoded.constData(), std::strerror(errno));
    return fd;
}

// Reads until the end of the file or capacity bytes, and closes it; the bytes read.
size_t readall(int fd, char *memory, size_t capacity)
{
    size_t size = 0;
    for (ssize_t count; (count = ::read(fd, memory + size, capacity - size)) > 0;)
        size += size_t(count);
    ::close(fd);
    return size;
}

// The file's bytes into fresh memory, as fast as this machine allows: from operator new (4 KiB
// pages, each faulted in on its first touch), or into a block advised for huge pages.
template<typename Memory>
void readinto(const QString &path, Memory allocate, const QString &name)
{
    const QByteArray encoded = QFile::encodeName(path);
    QElapsedTimer timer;
    timer.start();
    struct stat status;
    const int fd = openforreading(encoded, status);
    const qsizetype capacity = status.st_size + 1;
    char *memory = allocate(capacity);
    const qsizetype size = qsizetype(readall(fd, memory, size_t(capacity)));
    report(name, timer.nsecsElapsed() / 1e9);
    if (size != status.st_size)
        qFatal("read %lld of %lld bytes", qlonglong(size), qlonglong(status.st_size));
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
    struct stat status;
    const int fd = openforreading(encoded, status);
    const size_t capacity = size_t(status.st_size) + 1;
    const size_t length = (capacity + hugepage - 1) / hugepage * hugepage + hugepage;
    void *mapped = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        qFatal("no memory for the floor: %s", std::strerror(errno));
    char *memory
        = static_cast<char *>(mapped) + (hugepage - reinterpret_cast<std::uintptr_t>(mapped) % hugepage) % hugepage;
    ::madvise(memory, length - hugepage, MADV_HUGEPAGE);
    const size_t size = readall(fd, memory, capacity);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::munmap(mapped, length);
    if (size != size_t(status.st_size))
        qFatal("read %zu of %lld bytes", size, qlonglong(status.st_size));
    return seconds;
}

}  // namespace

void childopen(const QString &path)
{
    Editor e(path);
    report(u"idle_editor"_s, 0);
    QElapsedTimer timer;
    timer.start();
    e.open();
    report(u"open"_s, timer.nsecsElapsed() / 1e9);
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
    const TextFile::Decoded read = TextFile::read(path, "UTF-8");
    report(u"read"_s, timer.nsecsElapsed() / 1e9);
    if (!read.ok())
        qFatal("%s", qPrintable(read.error()));
    const QString copy = path + u".saved"_s;
    timer.start();
    const QString error = TextFile::write(copy, read.utf8(), "UTF-8");
    report(u"write"_s, timer.nsecsElapsed() / 1e9);
    if (!error.isEmpty())
        qFatal("%s", qPrintable(error));
    QFile::remove(copy);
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
        TextFile::Decoded read = TextFile::read(path, "UTF-8");
        if (!read.ok())
            qFatal("%s", qPrintable(read.error()));
        TextDocument document;
        document.setbuffer(std::move(read.buffer));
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
