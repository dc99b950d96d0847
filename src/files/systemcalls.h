// The system calls that reading and saving files make, and the memory the system has available,
// behind one table. The program uses the real calls; tests replace entries to make a chosen call
// fail and check that nothing is lost. (The memory of a document's bytes has a table of its own in
// the document library, MemoryCalls.)
#pragma once

#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace SystemCalls {

struct Table
{
    int (*open)(const char *path, int flags, mode_t mode);
    // A save finds a file and its folder once and then names everything relative to that folder,
    // so that no name it has checked can be swapped for a link or another file behind its back.
    int (*openat)(int folder, const char *name, int flags, mode_t mode);
    int (*mkdir)(const char *path, mode_t mode);  // the cache folder that may hold a kept copy
    // The permission bits a new file gets: read, and set back at once.
    mode_t (*umask)(mode_t mask);
    int (*stat)(const char *path, struct stat *info);
    int (*fstat)(int fd, struct stat *info);
    int (*fstatat)(int folder, const char *name, struct stat *info, int flags);
    // Where the kernel found an open file: the folder a save writes beside it is the one that holds it.
    ssize_t (*readlink)(const char *path, char *buffer, size_t size);
    ssize_t (*read)(int fd, void *buffer, size_t count);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    // renameat2: with RENAME_NOREPLACE, a new file never takes the place of one made meanwhile.
    int (*renameat)(int fromfolder, const char *from, int tofolder, const char *to, unsigned int flags);
    int (*unlinkat)(int folder, const char *name, int flags);
    int (*close)(int fd);
    int (*ftruncate)(int fd, off_t length);
    off_t (*lseek)(int fd, off_t offset, int whence);
    // Room for the new bytes of a file written in place, asked for before its old ones are touched.
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    // Starts and waits for the writing back of a file's pages as a save goes, so that its last
    // fsync has little left to wait for; a hint, whose failure the fsync would report.
    int (*syncfilerange)(int fd, off_t offset, off_t length, unsigned int flags);
    // A save holds a lock on its temporary file, so that the next save can tell one that a killed
    // save left behind, and list the folder to find them.
    int (*flock)(int fd, int operation);
    DIR *(*fdopendir)(int folder);
    struct dirent *(*readdir)(DIR *folder);
    int (*closedir)(DIR *folder);
    // The largest file this process may write (RLIMIT_FSIZE): a save in place that would pass it
    // is refused before its first byte changes.
    int (*getrlimit)(int resource, struct rlimit *limit);
    // The bytes of memory this process can still have without swapping or being killed: the least
    // of MemAvailable, the room under its cgroups' limits and under its address-space limit; -1
    // when unknown.
    qint64 (*memavailable)();
};

const Table &real();
Table &calls();  // the table in use; starts as real()

// Whether a call failed with error because the system or the file system does not have it.
inline bool nosuchcall(int error)
{
    return error == EOPNOTSUPP || error == ENOSYS;
}

}  // namespace SystemCalls
