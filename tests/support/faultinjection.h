// Makes the file library's system calls fail on demand: one chosen call by its number, or every
// call of one kind, perhaps only inside one folder or from its n-th on (to steer a save down
// another route). The memory of a document's bytes and line index counts among the calls: a failed
// malloc, realloc, mmap or mremap is memory that ran out. umask, which cannot fail, is left as it
// is. Restores the real calls when it ends.
// Holds the one sweep that runs an operation once per call it makes, with that call failing.
// A test of the document alone, which has no file library, gets the memory calls only.
#pragma once

#include "document/memorycalls.h"
#ifdef QUORREL_FILES_LINKED
#include "files/systemcalls.h"
#endif

#include <QByteArray>
#include <QByteArrayList>
#include <QHash>
#include <QTest>

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

class FaultInjection
{
public:
    FaultInjection() { install(); }
    ~FaultInjection()
    {
#ifdef QUORREL_FILES_LINKED
        SystemCalls::calls() = SystemCalls::real();
#endif
        MemoryCalls::calls() = MemoryCalls::real();
    }
    FaultInjection(const FaultInjection &) = delete;
    FaultInjection &operator=(const FaultInjection &) = delete;

    // Starts counting again; the call numbered failat (from 1) fails with error, 0 fails none.
    void arm(int failat, int error = EIO)
    {
        state().failat = failat;
        state().error = error;
        state().made.clear();
    }
    // No call fails from here on; the record of calls made is kept.
    void disarm()
    {
        state().failat = 0;
    }
    // Every call of this kind fails with error until the injection ends; with a folder, calls on a
    // path outside it are spared.
    void always(const QByteArray &call, int error, const QByteArray &folder = {})
    {
        state().always.insert(call, {error, folder.isEmpty() ? folder : folder + '/'});
    }
    // Every call of this kind fails with error from its count-th on (counted from 1 after arm()).
    void from(const QByteArray &call, int count, int error)
    {
        state().from.insert(call, {count, error});
    }

    const QByteArrayList &made() const
    {
        return state().made;
    }  // the calls since arm(), in order
    QByteArray call(int number) const
    {
        return state().made.value(number - 1);
    }
    // The calls that ask for memory.
    static bool ismemory(const QByteArray &call)
    {
        return call == "malloc" || call == "realloc" || call == "mmap" || call == "mremap";
    }
    static bool anycall(const QByteArray &)
    {
        return true;
    }
    // "call 3 (write) failing": the call of that number in the last run.
    QByteArray failing(int number) const
    {
        return "call " + QByteArray::number(number) + " (" + call(number) + ") failing";
    }

    // Runs an operation with no call failing, then once for each call that first run made and keep
    // accepts, with that one call failing. Each run is prepare(), outside the injection, whose
    // state (a scratch folder, a window) goes on to run(state), which runs the operation with the
    // call armed, and to check(state, number, context), where number is 0 for the first run and
    // context says which call failed. Stops at the first failed check. Returns the number of runs
    // with a failing call.
    template<typename Prepare, typename Run, typename Check>
    int sweep(Prepare prepare, Run run, Check check, bool (*keep)(const QByteArray &) = anycall)
    {
        const auto once = [&](int number) {
            auto state = prepare();
            arm(number);
            run(state);
            disarm();
            check(state, number, number ? failing(number) : QByteArray());
        };
        once(0);
        const QByteArrayList calls = made();
        int runs = 0;
        for (int number = 1; number <= calls.size() && !QTest::currentTestFailed(); ++number) {
            if (keep(calls[number - 1])) {
                ++runs;
                once(number);
            }
        }
        return runs;
    }

private:
    struct State
    {
        int failat = 0;
        int error = EIO;
        QByteArrayList made;
        QHash<QByteArray, std::pair<int, QByteArray>> always;  // error, and the folder it is limited to
        QHash<QByteArray, std::pair<int, int>> from;  // the first call that fails, and its error
    };
    static State &state()
    {
        static State current;
        return current;
    }

    static bool fails(const char *call, const QByteArray &path)
    {
        return fails(call, path.constData());
    }
    static bool fails(const char *call, const char *path = nullptr)
    {
        State &current = state();
        current.made << call;
        const auto forced = current.always.constFind(call);
        if (forced != current.always.cend() && (!path || QByteArrayView(path).startsWith(forced->second))) {
            errno = forced->first;
            return true;
        }
        const auto later = current.from.constFind(call);
        if (later != current.from.cend() && current.made.count(call) >= later->first) {
            errno = later->second;
            return true;
        }
        if (current.made.size() != current.failat)
            return false;
        errno = current.error;
        return true;
    }

    // The path that name in the open folder stands for, so that calls on names relative to a folder
    // can be limited to a folder too.
    static QByteArray pathat(int folder, const char *name)
    {
        if (name[0] == '/' || folder == AT_FDCWD)
            return name;
        char where[4096];
        const QByteArray link = "/proc/self/fd/" + QByteArray::number(folder);
        const ssize_t length = ::readlink(link.constData(), where, sizeof where);
        return length > 0 ? QByteArray(where, length) + '/' + name : QByteArray(name);
    }

    static void installmemory()
    {
        MemoryCalls::Table &calls = MemoryCalls::calls();
        calls.malloc = [](size_t size) { return fails("malloc") ? nullptr : MemoryCalls::real().malloc(size); };
        calls.realloc = [](void *block, size_t size) {
            return fails("realloc") ? nullptr : MemoryCalls::real().realloc(block, size);
        };
        calls.mmap = [](void *address, size_t length, int protection, int flags, int fd, off_t offset) {
            return fails("mmap") ? MAP_FAILED
                                 : MemoryCalls::real().mmap(address, length, protection, flags, fd, offset);
        };
        calls.mremap = [](void *block, size_t length, size_t newlength, int flags) {
            return fails("mremap") ? MAP_FAILED : MemoryCalls::real().mremap(block, length, newlength, flags);
        };
        // A failed munmap leaves the pages mapped, as on Linux.
        calls.munmap = [](void *block, size_t length) {
            return fails("munmap") ? -1 : MemoryCalls::real().munmap(block, length);
        };
    }

    static void install()
    {
        state() = State();
        installmemory();
#ifdef QUORREL_FILES_LINKED
        installfiles();
#endif
    }

#ifdef QUORREL_FILES_LINKED
    static void installfiles()
    {
        SystemCalls::Table &calls = SystemCalls::calls();
        calls.open = [](const char *path, int flags, mode_t mode) {
            return fails("open", path) ? -1 : SystemCalls::real().open(path, flags, mode);
        };
        calls.openat = [](int folder, const char *name, int flags, mode_t mode) {
            return fails("openat", pathat(folder, name)) ? -1 : SystemCalls::real().openat(folder, name, flags, mode);
        };
        calls.mkdir = [](const char *path, mode_t mode) {
            return fails("mkdir", path) ? -1 : SystemCalls::real().mkdir(path, mode);
        };
        calls.stat = [](const char *path, struct stat *info) {
            return fails("stat", path) ? -1 : SystemCalls::real().stat(path, info);
        };
        calls.fstat
            = [](int fd, struct stat *info) { return fails("fstat") ? -1 : SystemCalls::real().fstat(fd, info); };
        calls.fstatat = [](int folder, const char *name, struct stat *info, int flags) {
            return fails("fstatat", pathat(folder, name)) ? -1 : SystemCalls::real().fstatat(folder, name, info, flags);
        };
        calls.readlink = [](const char *path, char *buffer, size_t size) -> ssize_t {
            return fails("readlink") ? -1 : SystemCalls::real().readlink(path, buffer, size);
        };
        calls.read = [](int fd, void *buffer, size_t count) -> ssize_t {
            return fails("read") ? -1 : SystemCalls::real().read(fd, buffer, count);
        };
        calls.write = [](int fd, const void *buffer, size_t count) -> ssize_t {
            return fails("write") ? -1 : SystemCalls::real().write(fd, buffer, count);
        };
        calls.fsync = [](int fd) { return fails("fsync") ? -1 : SystemCalls::real().fsync(fd); };
        calls.fchmod = [](int fd, mode_t mode) { return fails("fchmod") ? -1 : SystemCalls::real().fchmod(fd, mode); };
        calls.fchown = [](int fd, uid_t owner, gid_t group) {
            return fails("fchown") ? -1 : SystemCalls::real().fchown(fd, owner, group);
        };
        calls.renameat = [](int fromfolder, const char *from, int tofolder, const char *to, unsigned int flags) {
            return fails("renameat", pathat(tofolder, to))
                ? -1
                : SystemCalls::real().renameat(fromfolder, from, tofolder, to, flags);
        };
        calls.unlinkat = [](int folder, const char *name, int flags) {
            return fails("unlinkat", pathat(folder, name)) ? -1 : SystemCalls::real().unlinkat(folder, name, flags);
        };
        calls.getrlimit = [](int resource, struct rlimit *limit) {
            return fails("getrlimit") ? -1 : SystemCalls::real().getrlimit(resource, limit);
        };
        calls.ftruncate
            = [](int fd, off_t length) { return fails("ftruncate") ? -1 : SystemCalls::real().ftruncate(fd, length); };
        calls.lseek = [](int fd, off_t offset, int whence) -> off_t {
            return fails("lseek") ? -1 : SystemCalls::real().lseek(fd, offset, whence);
        };
        calls.fallocate = [](int fd, int mode, off_t offset, off_t length) {
            return fails("fallocate") ? -1 : SystemCalls::real().fallocate(fd, mode, offset, length);
        };
        calls.flock
            = [](int fd, int operation) { return fails("flock") ? -1 : SystemCalls::real().flock(fd, operation); };
        calls.syncfilerange = [](int fd, off_t offset, off_t length, unsigned int flags) {
            return fails("syncfilerange") ? -1 : SystemCalls::real().syncfilerange(fd, offset, length, flags);
        };
        calls.fdopendir
            = [](int folder) { return fails("fdopendir") ? nullptr : SystemCalls::real().fdopendir(folder); };
        calls.readdir = [](DIR *folder) { return fails("readdir") ? nullptr : SystemCalls::real().readdir(folder); };
        // A failed closedir, like a failed close, has still let the folder go.
        calls.closedir = [](DIR *folder) {
            const bool failed = fails("closedir");
            const int injected = errno;
            const int result = SystemCalls::real().closedir(folder);
            if (!failed)
                return result;
            errno = injected;
            return -1;
        };
        // A failed close has still released the descriptor, as on Linux.
        calls.close = [](int fd) {
            const bool failed = fails("close");
            const int injected = errno;
            const int result = SystemCalls::real().close(fd);
            if (!failed)
                return result;
            errno = injected;
            return -1;
        };
    }
#endif
};
