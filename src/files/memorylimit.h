// How much more memory this process may take before something stops it: the system's memory
// without swapping, the limits of its control groups and of their ancestors (systemd's MemoryMax,
// containers, sandboxes), and its address-space limit. Past a group's limit the kernel's OOM killer
// ends the editor, and the unsaved text with it, so a file is refused before that. The texts of
// the files are parsed apart from reading them, so that tests can hand in any system's.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QtGlobal>

#include <functional>

namespace MemoryLimit {

// Every room below is in bytes, -1 when unknown or unlimited: no bound.

// MemAvailable of /proc/meminfo.
qint64 meminfoavailable(QByteArrayView meminfo);

// The group of the process in /proc/self/cgroup: of the unified hierarchy (cgroup v2) when
// controller is empty, else of the v1 hierarchy that has the controller; null when there is none.
QByteArray groupof(QByteArrayView cgroup, QByteArrayView controller);

// The folders of group and of each of its ancestors, the group's first, as the first mount in
// /proc/self/mountinfo of the same hierarchy whose root holds the group shows them (a bind mount
// or a cgroup namespace shows a group from its root down). Ancestors above that root cannot be
// seen; empty when no mount holds the group.
QList<QByteArray> groupfolders(QByteArrayView mountinfo, QByteArrayView controller, QByteArrayView group);

// The room below one group's limit: the limit less the usage, not counting the file pages of
// the group's memory.stat that the kernel would take back first (the entry named inactive). "max",
// and v1's largest value, mean no limit.
qint64 grouproom(QByteArrayView limit, QByteArrayView usage, QByteArrayView stat, QByteArrayView inactive);

// The room below the address-space limit (RLIMIT_AS, -1 for none): the limit less VmSize of
// /proc/self/status, the whole limit when that is not known.
qint64 addressroom(qint64 limit, QByteArrayView status);

// The smaller of two rooms.
qint64 least(qint64 room, qint64 other);

struct Sources
{
    QByteArray meminfo;  // /proc/meminfo
    QByteArray cgroup;  // /proc/self/cgroup
    QByteArray mountinfo;  // /proc/self/mountinfo
    QByteArray status;  // /proc/self/status
    qint64 addresslimit = -1;  // RLIMIT_AS
    std::function<QByteArray(const QByteArray &path)> read;  // a group's file; empty when unreadable
};

// The least of the rooms: the system's, each group's of both hierarchies, the address space's.
qint64 available(const Sources &sources);

// The same, of this process, from the real files.
qint64 available();

}  // namespace MemoryLimit
