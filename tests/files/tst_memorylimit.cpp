// The memory a file may take before it is read: the system's, the control groups' limits and the
// address-space limit, parsed from the texts of the files they come from; and real limits, under
// which a file too large for them is refused, not read until the kernel kills the reader.
#include "childprocess.h"
#include "files/memorylimit.h"

#include "files/filefault.h"
#include "files/textfile.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

using FileTree = QMap<QByteArray, QByteArray>;  // a cgroup file system: path to text

namespace {

constexpr qint64 mib = 1024 * 1024;
constexpr qint64 gib = 1024 * mib;

// MemAvailable's 8388608 kB times 1024 are the 8 GiB of systemavailable, so the two change
// together. The other rows hold different figures, so a value taken from the wrong row shows.
const QByteArray usualmeminfo
    = "MemTotal:       16384000 kB\nMemFree:         1024000 kB\nMemAvailable:    8388608 kB\n"
      "Buffers:          102400 kB\n";
constexpr qint64 systemavailable = 8 * gib;

// A system of cgroup v2 alone, as systemd mounts it, among other mounts.
const QByteArray unifiedmounts
    = "22 28 0:21 / /proc rw,nosuid,nodev,noexec,relatime shared:12 - proc proc rw\n"
      "26 23 0:23 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:4 - cgroup2 cgroup2 "
      "rw,nsdelegate,memory_recursiveprot\n";
// Both hierarchies, the memory controller on v1's.
const QByteArray hybridmounts
    = "30 25 0:26 / /sys/fs/cgroup/unified rw,nosuid,nodev,noexec,relatime shared:5 - cgroup2 cgroup2 rw\n"
      "31 25 0:27 / /sys/fs/cgroup/systemd rw,nosuid shared:6 - cgroup cgroup rw,xattr,name=systemd\n"
      "35 25 0:31 / /sys/fs/cgroup/cpu,cpuacct rw,nosuid shared:16 - cgroup cgroup rw,cpu,cpuacct\n"
      "36 25 0:32 / /sys/fs/cgroup/memory rw,nosuid shared:17 - cgroup cgroup rw,memory\n";
// The v2 line (0::) names a deeper group than the memory line, so a test can tell which of the two
// was picked.
const QByteArray hybridgroups
    = "12:memory:/user.slice/user-1000.slice\n4:cpu,cpuacct:/user.slice\n1:name=systemd:/user.slice/"
      "user-1000.slice/session-2.scope\n0::/user.slice/user-1000.slice/session-2.scope\n";
// A container's view without a cgroup namespace: its group's folder is bind-mounted as the root.
const QByteArray bindmounts
    = "700 690 0:23 /docker/abc /sys/fs/cgroup ro,nosuid,nodev,noexec,relatime - cgroup2 cgroup rw\n";
// This is 2^63 - 4096, which still fits a qint64. Parsing it succeeds, and the rows that use it
// expect it to count as no limit.
const QByteArray v1unlimited = "9223372036854771712\n";

// Ends in a line feed, as the kernel's one-value files do, so that the parser under test has to
// cope with it.
QByteArray number(qint64 value)
{
    return QByteArray::number(value) + '\n';
}

// A limit and a usage, in the files of v2's or v1's names.
FileTree v2group(const QByteArray &folder, const QByteArray &limit, qint64 usage)
{
    return {{folder + "/memory.max", limit}, {folder + "/memory.current", number(usage)}};
}

// The limit is a text and not a number in both helpers, because "max\n" must be possible too.
// Neither adds a memory.stat; rows that need one join it in.
FileTree v1group(const QByteArray &folder, const QByteArray &limit, qint64 usage)
{
    return {{folder + "/memory.limit_in_bytes", limit}, {folder + "/memory.usage_in_bytes", number(usage)}};
}

// Where two parts hold the same path, the later part wins.
FileTree joined(std::initializer_list<FileTree> parts)
{
    FileTree all;
    for (const FileTree &part : parts)
        all.insert(part);
    return all;
}

// A file that cannot be opened reads as empty, the same as a file with nothing in it; callers
// cannot tell the two apart.
QByteArray readtext(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Unbuffered, so that the kernel's refusal of a value comes back from write() itself. With a
// buffer, write() would report success and the error would only come when the file is flushed.
bool writetext(const QByteArray &path, const QByteArray &text)
{
    QFile file(QString::fromUtf8(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) && file.write(text) == text.size();
}

// A memory cgroup of the test's own, below this process's group: on v1's memory controller, or on
// v2 where the group hands the memory controller to its children. Removed when it goes; whatever
// was moved into it must have ended first.
class LimitedGroup
{
public:
    // Tries v1's memory controller first, then v2, and stops at the first group that could be made
    // with its limit. It does not fail loudly: the caller asks made() and, if that is false, reads
    // whynot.
    explicit LimitedGroup(qint64 limit)
    {
        struct Kind
        {
            QByteArray controller;
            QByteArray limitfile;
        };
        const QByteArray cgroup = readtext(u"/proc/self/cgroup"_s);
        const QByteArray mountinfo = readtext(u"/proc/self/mountinfo"_s);
        for (const Kind &kind : {Kind{"memory", "memory.limit_in_bytes"}, Kind{"", "memory.max"}}) {
            const QByteArray group = MemoryLimit::groupof(cgroup, kind.controller);
            // The first folder is the group's own and the rest are its ancestors, so the new group
            // is made directly below this process's. The check for an empty list must stay ahead
            // of folders[0].
            const QList<QByteArray> folders = MemoryLimit::groupfolders(mountinfo, kind.controller, group);
            if (group.isNull() || folders.isEmpty() || !delegates(kind.controller, folders[0]))
                continue;
            // The process id in the name keeps test programs that run at the same time out of each
            // other's group.
            if (make(folders[0] + "/quorrel-test-" + QByteArray::number(::getpid()), kind.limitfile, limit))
                return;
        }
        // Still empty only when make() was not reached for either kind; otherwise the reason that
        // make() gave is more precise and is kept.
        if (whynot.isEmpty())
            whynot = "no cgroup of this process has a memory controller that may be given to a new group";
    }

    ~LimitedGroup()
    {
        // rmdir() is enough although the folder shows files, since those are the kernel's own. It
        // fails while a process is still in the group, which is why the child must have been
        // waited for.
        if (!folder.isEmpty() && ::rmdir(folder.constData()) != 0)
            qWarning("cannot remove the test's cgroup %s: %s", folder.constData(), strerror(errno));
    }

    // A copy would remove the same folder a second time.
    LimitedGroup(const LimitedGroup &) = delete;
    LimitedGroup &operator=(const LimitedGroup &) = delete;

    bool made() const { return !folder.isEmpty(); }
    // Means something only when made() is false: a failed try on v1 leaves its reason here even if
    // v2 then succeeds.
    QByteArray whynot;

    // Moves the calling process into the group.
    bool join() const { return writetext(folder + "/cgroup.procs", QByteArray::number(::getpid())); }

private:
    // Empty when there is no group; made() and the destructor both go by this.
    QByteArray folder;

    // v2 gives a child group the controllers that its parent lists in cgroup.subtree_control.
    static bool delegates(const QByteArray &controller, const QByteArray &parent)
    {
        // A named controller is v1's and needs no such permission. For v2, the text is trimmed
        // before it is split: in "cpu memory\n" the last name would otherwise be "memory\n" and
        // not match.
        return !controller.isEmpty()
            || readtext(QString::fromUtf8(parent + "/cgroup.subtree_control")).trimmed().split(' ').contains("memory");
    }

    bool make(const QByteArray &candidate, const QByteArray &limitfile, qint64 limit)
    {
        // A folder that already exists is a failure too. The member folder is still empty here, so
        // the destructor does not remove a group that this object did not make.
        if (::mkdir(candidate.constData(), 0755) != 0) {
            whynot = "cannot make " + candidate + ": " + strerror(errno);
            return false;
        }
        // Set only once the folder exists, since from here on the destructor would remove it.
        folder = candidate;
        if (writetext(folder + '/' + limitfile, QByteArray::number(limit)))
            return true;
        whynot = "cannot set the limit of " + folder;
        ::rmdir(folder.constData());
        // Undoes the assignment above, after whynot has used the name: made() must be false, and
        // the destructor must not remove the folder again.
        folder.clear();
        return false;
    }
};

// The process's address space as /proc/self/statm gives it, in bytes.
rlim_t addressspace()
{
    // The first field of statm is the total size in pages: 50000 pages of 4096 bytes give
    // 204800000. If the file cannot be read, the result is 0.
    return readtext(u"/proc/self/statm"_s).split(' ').value(0).toULongLong() * rlim_t(::sysconf(_SC_PAGESIZE));
}

// GCC defines __SANITIZE_ADDRESS__, while Clang answers through __has_feature. The second test is
// nested because a preprocessor without __has_feature could not parse the call, even behind a
// defined() in the same condition.
bool sanitized()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// The memory a refusal of reading a file of size bytes says was available; -1 when the error is
// no such refusal.
qint64 refusedwith(const QString &error, const QString &path, qint64 size)
{
    // The available memory is not known beforehand, so each number in the message is tried as that
    // value: the whole message is built again with it and compared. The digits of the size or of
    // the path are tried as well, and pass only if they give the very same text. No wording is
    // repeated here, so describe() may change its own.
    static const QRegularExpression numbers(u"\\d+"_s);
    for (const QRegularExpressionMatch &match : numbers.globalMatch(error)) {
        const qint64 available = match.captured().toLongLong();
        if (error == describe({.kind = FileFault::Kind::nomemory, .size = size, .available = available, .path = path}))
            return available;
    }
    // An empty error ends here too, as it holds no number: a file that was read after all fails
    // the test.
    return -1;
}

}  // namespace

// The first table gives whole sets of sources to available(); the next three test the finding of
// folders, the finding of the group and the arithmetic of one limit separately, on texts alone.
// Only the last test sets real limits, in a child process, and it is skipped where they cannot be
// set.
class tst_MemoryLimit : public QObject
{
    Q_OBJECT

private slots:
    void leastOfAllLimits_data();
    void leastOfAllLimits();
    void groupFoldersThroughMounts_data();
    void groupFoldersThroughMounts();
    void groupOfTheProcess_data();
    void groupOfTheProcess();
    void roomBelowAGroupLimit_data();
    void roomBelowAGroupLimit();
    void refusesWhatALimitCannotHold_data();
    void refusesWhatALimitCannotHold();
};

void tst_MemoryLimit::leastOfAllLimits_data()
{
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QByteArray>("mountinfo");
    QTest::addColumn<FileTree>("files");
    // -1 stands for no limit here, and for nothing known in the column of the expected result.
    QTest::addColumn<qint64>("addresslimit");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<qint64>("available");

    // On the mount of unifiedmounts this group lies in the folder unit, whose parent is slice. The
    // paths must agree, or the rows would find no files and test nothing.
    const QByteArray service = "0::/system.slice/quorrel.service\n";
    const QByteArray slice = "/sys/fs/cgroup/system.slice";
    const QByteArray unit = slice + "/quorrel.service";
    QTest::newRow("MemAvailable alone") << usualmeminfo << QByteArray() << QByteArray() << FileTree() << qint64(-1)
                                        << QByteArray() << systemavailable;
    // Unknown is -1 and not 0, which would mean that no memory is left.
    QTest::newRow("nothing known") << QByteArray() << QByteArray() << QByteArray() << FileTree() << qint64(-1)
                                   << QByteArray() << qint64(-1);
    // 1 GiB less 256 MiB leaves 768 MiB. The system's unknown figure is left out of the
    // comparison; taken as -1 it would be the least.
    QTest::newRow("a kernel without MemAvailable, a group with a limit")
        << QByteArray("MemTotal: 16384000 kB\nMemFree: 1024000 kB\n") << service << unifiedmounts
        << v2group(unit, number(gib), 256 * mib) << qint64(-1) << QByteArray() << 768 * mib;
    QTest::newRow("v2 groups without limits") << usualmeminfo << service << unifiedmounts
                                              << joined({v2group(unit, "max\n", gib), v2group(slice, "max\n", 2 * gib)})
                                              << qint64(-1) << QByteArray() << systemavailable;
    QTest::newRow("v2 group with a limit")
        << usualmeminfo << service << unifiedmounts
        << joined({v2group(unit, number(gib), 256 * mib), v2group(slice, "max\n", 2 * gib)}) << qint64(-1)
        << QByteArray() << 768 * mib;
    // The unit leaves 4096 - 256 = 3840 MiB, its parent only 1024 - 768 = 256 MiB, and the
    // parent's limit binds the unit too.
    QTest::newRow("v2 ancestor with the tighter limit")
        << usualmeminfo << service << unifiedmounts
        << joined({v2group(unit, number(4 * gib), 256 * mib), v2group(slice, number(gib), 768 * mib)}) << qint64(-1)
        << QByteArray() << 256 * mib;
    // The usage equals the limit, so all the room comes from inactive_file, 536870912 bytes or 512
    // MiB. Counting active_file as well would give 768 MiB.
    QTest::newRow("v2 limit, file pages the group can give back")
        << usualmeminfo << service << unifiedmounts
        << joined({v2group(unit, number(gib), gib),
                   {{unit + "/memory.stat",
                     "anon 268435456\nfile 805306368\ninactive_file "
                     "536870912\nactive_file 268435456\n"}}})
        << qint64(-1) << QByteArray() << 512 * mib;
    QTest::newRow("v2 group whose files are missing")
        << usualmeminfo << service << unifiedmounts << FileTree() << qint64(-1) << QByteArray() << systemavailable;
    // Taking the missing usage as 0 would give 1 GiB; the limit is passed over instead.
    QTest::newRow("v2 limit without its usage")
        << usualmeminfo << service << unifiedmounts << FileTree{{unit + "/memory.max", number(gib)}} << qint64(-1)
        << QByteArray() << systemavailable;
    QTest::newRow("v2 group the mounts do not show")
        << usualmeminfo << service << QByteArray() << v2group(unit, number(gib), 0) << qint64(-1) << QByteArray()
        << systemavailable;

    const QByteArray user = "/sys/fs/cgroup/memory/user.slice";
    // Only user.slice has a real limit, and it leaves 2048 - 1536 = 512 MiB.
    QTest::newRow("v1 memory controller, its limit on an ancestor")
        << usualmeminfo << hybridgroups << hybridmounts
        << joined({v1group(user + "/user-1000.slice", v1unlimited, gib), v1group(user, number(2 * gib), 1536 * mib),
                   v1group("/sys/fs/cgroup/memory", v1unlimited, 4 * gib)})
        << qint64(-1) << QByteArray() << 512 * mib;
    QTest::newRow("v1 memory controller without a limit")
        << usualmeminfo << hybridgroups << hybridmounts
        << joined({v1group(user + "/user-1000.slice", v1unlimited, gib), v1group(user, v1unlimited, 2 * gib)})
        << qint64(-1) << QByteArray() << systemavailable;
    // For v1 the row that counts is total_inactive_file, 256 MiB here; inactive_file would give
    // only 1024 bytes.
    QTest::newRow("v1 limit, file pages the group can give back")
        << usualmeminfo << hybridgroups << hybridmounts
        << joined({v1group(user + "/user-1000.slice", number(gib), gib),
                   {{user + "/user-1000.slice/memory.stat",
                     "cache 536870912\ninactive_file 1024\ntotal_inactive_file 268435456\n"}}})
        << qint64(-1) << QByteArray() << 256 * mib;

    QTest::newRow("cgroup namespace: the group is the mount's root")
        << usualmeminfo << QByteArray("0::/\n") << unifiedmounts
        << v2group("/sys/fs/cgroup", number(512 * mib), 128 * mib) << qint64(-1) << QByteArray() << 384 * mib;
    QTest::newRow("bind mount: the group's folder is the mount point")
        << usualmeminfo << QByteArray("0::/docker/abc\n") << bindmounts
        << v2group("/sys/fs/cgroup", number(512 * mib), 0) << qint64(-1) << QByteArray() << 512 * mib;
    // Taking the mount's root /docker/abc off the group leaves /editor below the mount point. That
    // group has no limit, so the root's 512 - 128 = 384 MiB decides.
    QTest::newRow("bind mount: a group below its root, the root tighter")
        << usualmeminfo << QByteArray("0::/docker/abc/editor\n") << bindmounts
        << joined({v2group("/sys/fs/cgroup/editor", "max\n", 64 * mib),
                   v2group("/sys/fs/cgroup", number(512 * mib), 128 * mib)})
        << qint64(-1) << QByteArray() << 384 * mib;

    // VmSize is 768 MiB and VmPeak 896 MiB. A limit of 1 GiB therefore leaves 256 MiB, and 128 MiB
    // would show that the peak was taken.
    const QByteArray status
        = "Name:\tquorrel-editor\nVmPeak:\t  917504 kB\nVmSize:\t  786432 kB\nVmRSS:\t   65536 kB\n";
    QTest::newRow("address-space limit less VmSize")
        << usualmeminfo << QByteArray() << QByteArray() << FileTree() << qint64(gib) << status << 256 * mib;
    // 512 MiB less 768 MiB is below zero and must come out as 0, since -1 would read as unknown.
    QTest::newRow("address space used up")
        << usualmeminfo << QByteArray() << QByteArray() << FileTree() << 512 * mib << status << qint64(0);
    QTest::newRow("address-space limit without VmSize")
        << usualmeminfo << QByteArray() << QByteArray() << FileTree() << qint64(gib) << QByteArray() << gib;
    // The address space leaves 2048 - 768 = 1280 MiB and the group 512 MiB, so the group decides.
    QTest::newRow("address-space limit looser than the group's")
        << usualmeminfo << service << unifiedmounts << v2group(unit, number(gib), 512 * mib) << 2 * gib << status
        << 512 * mib;
}

// Every limit that binds counts: the least of them is what a file may take.
void tst_MemoryLimit::leastOfAllLimits()
{
    QFETCH(QByteArray, meminfo);
    QFETCH(QByteArray, cgroup);
    QFETCH(QByteArray, mountinfo);
    QFETCH(FileTree, files);
    QFETCH(qint64, addresslimit);
    QFETCH(QByteArray, status);
    QFETCH(qint64, available);
    // The order is that of the fields, not of the columns: status comes before addresslimit. The
    // four texts have one type, so the compiler would not notice a swap. A path that is not in the
    // tree gives an empty text, as a missing file would.
    const MemoryLimit::Sources sources{meminfo,      cgroup,
                                       mountinfo,    status,
                                       addresslimit, [&files](const QByteArray &path) { return files.value(path); }};
    QCOMPARE(MemoryLimit::available(sources), available);
}

void tst_MemoryLimit::groupFoldersThroughMounts_data()
{
    QTest::addColumn<QByteArray>("mountinfo");
    // An empty controller asks for v2's hierarchy, a name for the v1 mount that carries it.
    QTest::addColumn<QByteArray>("controller");
    QTest::addColumn<QByteArray>("group");
    QTest::addColumn<QByteArrayList>("folders");

    // The order is part of the result: the group first, then upwards to the mount point.
    // LimitedGroup relies on it.
    QTest::newRow("v2: the group and each ancestor")
        << unifiedmounts << QByteArray() << QByteArray("/a/b/c")
        << QByteArrayList{"/sys/fs/cgroup/a/b/c", "/sys/fs/cgroup/a/b", "/sys/fs/cgroup/a", "/sys/fs/cgroup"};
    QTest::newRow("v2: the root group") << unifiedmounts << QByteArray() << QByteArray("/")
                                        << QByteArrayList{"/sys/fs/cgroup"};
    QTest::newRow("v1: the mount of the memory controller")
        << hybridmounts << QByteArray("memory") << QByteArray("/user.slice")
        << QByteArrayList{"/sys/fs/cgroup/memory/user.slice", "/sys/fs/cgroup/memory"};
    // The controller has to be found within the list rw,cpu,cpuacct, and the comma in the mount
    // point must not split the path.
    QTest::newRow("v1: a mount of several controllers")
        << hybridmounts << QByteArray("cpuacct") << QByteArray("/x")
        << QByteArrayList{"/sys/fs/cgroup/cpu,cpuacct/x", "/sys/fs/cgroup/cpu,cpuacct"};
    QTest::newRow("v1: a controller nothing mounts")
        << unifiedmounts << QByteArray("memory") << QByteArray("/user.slice") << QByteArrayList();
    QTest::newRow("v2 on a system whose only cgroup mounts are v1's")
        << QByteArray("36 25 0:32 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n") << QByteArray()
        << QByteArray("/") << QByteArrayList();
    QTest::newRow("bind mount: its root is the group's folder")
        << bindmounts << QByteArray() << QByteArray("/docker/abc") << QByteArrayList{"/sys/fs/cgroup"};
    QTest::newRow("bind mount: ancestors above its root are not seen")
        << bindmounts << QByteArray() << QByteArray("/docker/abc/editor/x")
        << QByteArrayList{"/sys/fs/cgroup/editor/x", "/sys/fs/cgroup/editor", "/sys/fs/cgroup"};
    // /docker/abc is a prefix of /docker/abcd as text but not as a path; the match has to end at a
    // slash or at the end of the name.
    QTest::newRow("bind mount: a root that is only the start of the group's name")
        << bindmounts << QByteArray() << QByteArray("/docker/abcd") << QByteArrayList();
    // The first mount does not hold the group, so the search must go on to the next. That line
    // also has two optional fields before the dash, where bindmounts has none, so the fields after
    // it have no fixed position.
    QTest::newRow("bind mount of another group, then the whole hierarchy")
        << bindmounts + "701 690 0:23 / /run/cgroup rw shared:9 master:4 - cgroup2 cgroup rw\n"
        << QByteArray() << QByteArray("/docker/xyz")
        << QByteArrayList{"/run/cgroup/docker/xyz", "/run/cgroup/docker", "/run/cgroup"};
    // Mounted before the namespace began, below whose root the mount's root lies.
    QTest::newRow("cgroup namespace younger than the mount")
        << QByteArray("26 23 0:23 /../.. /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n") << QByteArray() << QByteArray("/")
        << QByteArrayList();
    // mountinfo writes a space as \040 and a backslash as \134, in octal, and the folders must
    // have them turned back.
    QTest::newRow("a mount point with a space and a backslash")
        << QByteArray("26 23 0:23 / /mnt/my\\040cgroups\\134v2 rw - cgroup2 cgroup2 rw\n") << QByteArray()
        << QByteArray("/a") << QByteArrayList{"/mnt/my cgroups\\v2/a", "/mnt/my cgroups\\v2"};
    QTest::newRow("no mountinfo") << QByteArray() << QByteArray() << QByteArray("/a") << QByteArrayList();
}

// A group's folders are where the process's mounts show them, and only there.
void tst_MemoryLimit::groupFoldersThroughMounts()
{
    QFETCH(QByteArray, mountinfo);
    QFETCH(QByteArray, controller);
    QFETCH(QByteArray, group);
    QFETCH(QByteArrayList, folders);
    QCOMPARE(MemoryLimit::groupfolders(mountinfo, controller, group), folders);
}

void tst_MemoryLimit::groupOfTheProcess_data()
{
    QTest::addColumn<QByteArray>("cgroup");
    QTest::addColumn<QByteArray>("controller");
    QTest::addColumn<QByteArray>("group");

    QTest::newRow("v2") << QByteArray("0::/user.slice/app.scope\n") << QByteArray()
                        << QByteArray("/user.slice/app.scope");
    QTest::newRow("v2 of a hybrid system")
        << hybridgroups << QByteArray() << QByteArray("/user.slice/user-1000.slice/session-2.scope");
    QTest::newRow("v1 memory of a hybrid system")
        << hybridgroups << QByteArray("memory") << QByteArray("/user.slice/user-1000.slice");
    QTest::newRow("v1 controller among others") << hybridgroups << QByteArray("cpuacct") << QByteArray("/user.slice");
    QTest::newRow("v1 only: no v2 group")
        << QByteArray("4:memory:/a\n1:name=systemd:/b\n") << QByteArray() << QByteArray();
    QTest::newRow("v2 only: no memory controller of v1")
        << QByteArray("0::/a\n") << QByteArray("memory") << QByteArray();
    // Only the first two colons separate fields; the rest of the line is the path.
    QTest::newRow("a colon in the path") << QByteArray("0::/a:b/c\n") << QByteArray() << QByteArray("/a:b/c");
    QTest::newRow("no /proc/self/cgroup") << QByteArray() << QByteArray() << QByteArray();
}

void tst_MemoryLimit::groupOfTheProcess()
{
    QFETCH(QByteArray, cgroup);
    QFETCH(QByteArray, controller);
    QFETCH(QByteArray, group);
    const QByteArray found = MemoryLimit::groupof(cgroup, controller);
    QCOMPARE(found, group);
    // QCOMPARE takes a null and an empty QByteArray as equal, so this is checked separately.
    // LimitedGroup tells by isNull() that there is no group.
    QCOMPARE(found.isNull(), group.isNull());
}

void tst_MemoryLimit::roomBelowAGroupLimit_data()
{
    QTest::addColumn<QByteArray>("limit");
    QTest::addColumn<QByteArray>("usage");
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<qint64>("room");

    QTest::newRow("limit less usage") << number(gib) << number(256 * mib) << QByteArray() << 768 * mib;
    QTest::newRow("v2 max: no limit") << QByteArray("max\n") << number(256 * mib) << QByteArray() << qint64(-1);
    QTest::newRow("v1's largest value: no limit") << v1unlimited << number(256 * mib) << QByteArray() << qint64(-1);
    // 512 - 600 is below zero, and the room is then 0; -1 is kept for a limit that is absent or
    // cannot be worked out.
    QTest::newRow("usage past the limit") << number(512 * mib) << number(600 * mib) << QByteArray() << qint64(0);
    QTest::newRow("inactive file pages") << number(gib) << number(gib) << QByteArray("inactive_file 268435456\n")
                                         << 256 * mib;
    // The room stops at the limit itself: 1024 - 1 + 256 would be 1279 MiB, more than the group
    // may hold.
    QTest::newRow("more inactive file pages than usage")
        << number(gib) << number(mib) << QByteArray("inactive_file 268435456\n") << gib;
    QTest::newRow("no usage") << number(gib) << QByteArray() << QByteArray() << qint64(-1);
    QTest::newRow("no limit file") << QByteArray() << number(gib) << QByteArray() << qint64(-1);
    QTest::newRow("not a number") << QByteArray("lots\n") << number(gib) << QByteArray() << qint64(-1);
}

void tst_MemoryLimit::roomBelowAGroupLimit()
{
    QFETCH(QByteArray, limit);
    QFETCH(QByteArray, usage);
    QFETCH(QByteArray, stat);
    QFETCH(qint64, room);
    QCOMPARE(MemoryLimit::grouproom(limit, usage, stat, "inactive_file"), room);
}

void tst_MemoryLimit::refusesWhatALimitCannotHold_data()
{
    QTest::addColumn<bool>("cgroup");  // else the address-space limit
    QTest::newRow("cgroup memory limit") << true;
    QTest::newRow("address-space limit") << false;
}

// A child process under a limit of 256 MiB opens a file of 512 MiB: the file is refused with the
// memory the limit leaves, and the child lives on. Without the check, a cgroup's OOM killer would
// end it while it read.
void tst_MemoryLimit::refusesWhatALimitCannotHold()
{
    QFETCH(bool, cgroup);
    const qint64 limit = 256 * mib;
    const qint64 size = 512 * mib;
    // If no more than 256 MiB are available already, a refusal would not show that the test's
    // limit caused it. An unknown amount, -1, does not skip the test.
    if (MemoryLimit::available() >= 0 && MemoryLimit::available() <= limit)
        QSKIP("this process has too little memory for the test's limit to be the one that refuses");
    if (!cgroup && sanitized())
        QSKIP("AddressSanitizer reserves more address space than any cap would leave");
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.txt"_s);
    QFile file(path);
    // resize() sets the length without writing 512 MiB; on file systems with sparse files it takes
    // hardly any disk space.
    QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    file.close();

    // Made here and not in the child, which leaves by _exit() and would run no destructor. It goes
    // at the end of this function, when inchild() has already waited for the child.
    std::optional<LimitedGroup> group;
    if (cgroup) {
        group.emplace(limit);
        if (!group->made())
            QSKIP(group->whynot.constData());
    }
    // The return type is written out because the returns differ, a string literal and a
    // QByteArray. A failure to join also ends the child with status 0; its text then fails the
    // check of the message below.
    const Ended ended = inchild([&]() -> QByteArray {
        if (group && !group->join())
            return "cannot join the test's cgroup";
        if (!group) {
            // RLIMIT_AS caps the whole address space, including what the child got from its parent
            // at the fork. With 300 MiB mapped already, the cap is 556 MiB, which leaves the 256
            // MiB meant for the file.
            const rlim_t most = addressspace() + rlim_t(limit);
            const struct rlimit cap
            {
                most, most
            };
            ::setrlimit(RLIMIT_AS, &cap);
        }
        return TextFile::read(path, "UTF-8").error().toUtf8();
    });
    // A child that the kernel killed for its memory fails here, and how() names the signal.
    QVERIFY2(ended.exited(), ended.how().constData());
    const QString error = QString::fromUtf8(ended.said);
    const qint64 available = refusedwith(error, path, size);
    QVERIFY2(available >= 0, qPrintable(error));
    // A larger amount would mean that the file was refused for another reason than the limit set
    // here.
    QVERIFY2(available <= limit, qPrintable(error));
}

QTEST_GUILESS_MAIN(tst_MemoryLimit)
#include "tst_memorylimit.moc"
