// The system calls that reading and saving files make, behind one table. The program uses the
// real calls; tests replace entries to make a chosen call fail and check that nothing is lost.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace SystemCalls {

struct Table
{
    int (*open)(const char *path, int flags, mode_t mode);
    int (*mkostemp)(char *pattern, int flags);  // the temporary file of an atomic save, the kept copy of an in-place one
    int (*mkdir)(const char *path, mode_t mode);  // the cache folder that may hold a kept copy
    int (*stat)(const char *path, struct stat *info);
    int (*fstat)(int fd, struct stat *info);
    ssize_t (*read)(int fd, void *buffer, size_t count);
    ssize_t (*write)(int fd, const void *buffer, size_t count);
    int (*fsync)(int fd);
    int (*fchmod)(int fd, mode_t mode);
    int (*fchown)(int fd, uid_t owner, gid_t group);
    int (*rename)(const char *from, const char *to);
    int (*unlink)(const char *path);
    int (*close)(int fd);
};

const Table &real();
Table &calls();  // the table in use; starts as real()

}
