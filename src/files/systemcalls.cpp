// The real system calls behind the file module's table.
#include "files/systemcalls.h"
#include "files/memorylimit.h"

#include <cstdio>  // renameat2
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemCalls {

namespace {

// open() is variadic; the table needs a plain function.
int openfile(const char *path, int flags, mode_t mode)
{
    // The mode is passed on every call, but open() uses it only when flags ask for a new file
    // (O_CREAT or O_TMPFILE).
    return ::open(path, flags, mode);
}

int openfileat(int folder, const char *name, int flags, mode_t mode)
{
    return ::openat(folder, name, flags, mode);
}

int renamefileat(int fromfolder, const char *from, int tofolder, const char *to, unsigned int flags)
{
    return ::renameat2(fromfolder, from, tofolder, to, flags);
}

int limitof(int resource, struct rlimit *limit)
{
    // In C++ glibc declares the resource as an enum, to which an int does not convert by itself,
    // hence the cast.
    return ::getrlimit(__rlimit_resource_t(resource), limit);
}

}  // namespace

const Table &real()
{
    // The entries are matched to Table's members by position alone, so both lists must keep one
    // order; fsync and close have the same signature, and swapping them would still compile.
    static const Table table{openfile,    openfileat,
                             ::mkdir,     ::umask,
                             ::stat,      ::fstat,
                             ::fstatat,   ::readlink,
                             ::read,      ::write,
                             ::fsync,     ::fchmod,
                             ::fchown,    renamefileat,
                             ::unlinkat,  ::close,
                             ::ftruncate, ::lseek,
                             ::fallocate, ::sync_file_range,
                             ::flock,     ::fdopendir,
                             ::readdir,   ::closedir,
                             limitof,     MemoryLimit::available};
    return table;
}

Table &calls()
{
    // A copy, made on the first call: replacing an entry here leaves real() intact, so assigning
    // real() to calls() restores it.
    static Table table = real();
    return table;
}

}  // namespace SystemCalls
