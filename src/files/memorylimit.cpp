// The memory this process may still take, from /proc, the control groups' files and getrlimit.
#include "files/memorylimit.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/resource.h>
#include <unistd.h>

namespace MemoryLimit {

namespace {

// The files that bound a group's memory in one hierarchy.
struct Hierarchy
{
    QByteArrayView controller;  // in /proc/self/cgroup and the mount's options; empty for v2
    QByteArrayView limit;
    QByteArrayView usage;
    QByteArrayView inactive;  // in memory.stat: v1's own entry counts the group alone
};

constexpr Hierarchy unified{"", "memory.max", "memory.current", "inactive_file"};
constexpr Hierarchy memoryv1{"memory", "memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};

// v1 says "no limit" with the largest multiple of the page size that fits in 64 bits.
constexpr qint64 largestpage = 64 * 1024;
constexpr qint64 unlimited = std::numeric_limits<qint64>::max() - largestpage;

QList<QByteArray> linesof(QByteArrayView text)
{
    return text.toByteArray().split('\n');
}

qint64 number(QByteArrayView text)
{
    bool ok = false;
    const qint64 value = text.toByteArray().trimmed().toLongLong(&ok);
    return ok && value >= 0 ? value : -1;
}

// The number after key at the start of a line of "key value [unit]" lines.
qint64 valueof(QByteArrayView text, QByteArrayView key)
{
    for (const QByteArray &line : linesof(text)) {
        const QList<QByteArray> words = line.simplified().split(' ');
        if (words.size() >= 2 && words[0] == key)
            return number(words[1]);
    }
    return -1;
}

qint64 kibibytes(qint64 kib)
{
    return kib < 0 ? -1 : kib * 1024;
}

bool escapeat(QByteArrayView field, qsizetype at)
{
    const auto octal = [](char digit) { return digit >= '0' && digit <= '7'; };
    return field[at] == '\\' && at + 3 < field.size()
        && std::all_of(field.begin() + at + 1, field.begin() + at + 4, octal);
}

// mountinfo writes a space, a tab, a newline and a backslash in a path as \ and three octal digits.
QByteArray unescaped(QByteArrayView field)
{
    QByteArray path;
    for (qsizetype at = 0; at < field.size(); ++at) {
        if (escapeat(field, at)) {
            path += char((field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0'));
            at += 3;
        } else {
            path += field[at];
        }
    }
    return path;
}

bool hascontroller(const QByteArray &list, QByteArrayView controller)
{
    const QList<QByteArray> names = list.split(',');
    return std::find(names.begin(), names.end(), controller) != names.end();
}

// Of a mountinfo line: the mount's root and its mount point, when it mounts the hierarchy.
bool mountof(const QByteArray &line, QByteArrayView controller, QByteArray &root, QByteArray &point)
{
    const QList<QByteArray> fields = line.split(' ');
    // Optional fields of any number come between the mount point's options and "-".
    const auto separator = std::find(fields.begin() + std::min<qsizetype>(fields.size(), 6), fields.end(), "-");
    if (fields.end() - separator < 4)
        return false;
    const QByteArray &type = separator[1];
    const bool matches
        = controller.isEmpty() ? type == "cgroup2" : type == "cgroup" && hascontroller(separator[3], controller);
    if (!matches)
        return false;
    root = unescaped(fields[3]);
    point = unescaped(fields[4]);
    return true;
}

bool holds(const QByteArray &root, QByteArrayView group)
{
    return root == "/" || group == root || group.startsWith(root + '/');
}

// group seen from root: "" for root itself, else "/a/b".
QByteArray below(const QByteArray &root, QByteArrayView group)
{
    const QByteArrayView rest = root == "/" ? group : group.sliced(root.size());
    return rest == "/" ? QByteArray() : rest.toByteArray();
}

qint64 hierarchyroom(const Sources &sources, const Hierarchy &hierarchy)
{
    const QByteArray group = groupof(sources.cgroup, hierarchy.controller);
    if (group.isNull() || !sources.read)
        return -1;
    qint64 room = -1;
    for (const QByteArray &folder : groupfolders(sources.mountinfo, hierarchy.controller, group)) {
        const auto file = [&](QByteArrayView name) { return sources.read(folder + '/' + name.toByteArray()); };
        room = least(room,
                     grouproom(file(hierarchy.limit), file(hierarchy.usage), file("memory.stat"), hierarchy.inactive));
    }
    return room;
}

// The whole file, read to the end: files of /proc and of cgroup file systems say they are empty.
QByteArray readwhole(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray text;
    char piece[4096];
    ssize_t count = 0;
    while ((count = ::read(fd, piece, sizeof piece)) != 0) {
        if (count < 0 && errno != EINTR) {
            text.clear();
            break;
        }
        text.append(piece, std::max<ssize_t>(count, 0));
    }
    ::close(fd);
    return text;
}

qint64 addresslimit()
{
    struct rlimit limit
    {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY
        || limit.rlim_cur > rlim_t(std::numeric_limits<qint64>::max()))
        return -1;
    return qint64(limit.rlim_cur);
}

}  // namespace

qint64 meminfoavailable(QByteArrayView meminfo)
{
    return kibibytes(valueof(meminfo, "MemAvailable:"));
}

QByteArray groupof(QByteArrayView cgroup, QByteArrayView controller)
{
    for (const QByteArray &line : linesof(cgroup)) {
        // "id:controllers:path"; the path may hold colons of its own.
        const qsizetype first = line.indexOf(':');
        const qsizetype second = line.indexOf(':', first + 1);
        if (first < 0 || second < 0)
            continue;
        const QByteArray controllers = line.sliced(first + 1, second - first - 1);
        const bool matches = controller.isEmpty() ? line.first(first) == "0" && controllers.isEmpty()
                                                  : hascontroller(controllers, controller);
        if (matches)
            return line.sliced(second + 1);
    }
    return {};
}

QList<QByteArray> groupfolders(QByteArrayView mountinfo, QByteArrayView controller, QByteArrayView group)
{
    QByteArray root;
    QByteArray point;
    for (const QByteArray &line : linesof(mountinfo)) {
        if (!mountof(line, controller, root, point) || !holds(root, group))
            continue;
        QList<QByteArray> folders;
        for (QByteArray rest = below(root, group); !rest.isEmpty(); rest.truncate(rest.lastIndexOf('/')))
            folders.append(point + rest);
        folders.append(point);
        return folders;
    }
    return {};
}

qint64 grouproom(QByteArrayView limit, QByteArrayView usage, QByteArrayView stat, QByteArrayView inactive)
{
    const qint64 most = number(limit);
    const qint64 used = number(usage);
    if (most < 0 || most >= unlimited || used < 0)
        return -1;
    const qint64 reclaimable = std::max<qint64>(valueof(stat, inactive), 0);
    return std::max<qint64>(most - std::max<qint64>(used - reclaimable, 0), 0);
}

qint64 addressroom(qint64 limit, QByteArrayView status)
{
    if (limit < 0)
        return -1;
    const qint64 size = kibibytes(valueof(status, "VmSize:"));
    return size < 0 ? limit : std::max<qint64>(limit - size, 0);
}

qint64 least(qint64 room, qint64 other)
{
    if (room < 0)
        return other;
    return other < 0 ? room : std::min(room, other);
}

qint64 available(const Sources &sources)
{
    qint64 room = meminfoavailable(sources.meminfo);
    room = least(room, hierarchyroom(sources, unified));
    room = least(room, hierarchyroom(sources, memoryv1));
    return least(room, addressroom(sources.addresslimit, sources.status));
}

qint64 available()
{
    const Sources sources{readwhole("/proc/meminfo"),
                          readwhole("/proc/self/cgroup"),
                          readwhole("/proc/self/mountinfo"),
                          readwhole("/proc/self/status"),
                          addresslimit(),
                          readwhole};
    return available(sources);
}

}  // namespace MemoryLimit
