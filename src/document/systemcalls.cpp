// The real system calls behind the file module's table.
#include "systemcalls.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemCalls {

namespace {

// open() is variadic; the table needs a plain function.
int openfile(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

// So is mremap(); a block is only ever moved where the kernel likes.
void *remap(void *block, size_t length, size_t newlength, int flags)
{
    return ::mremap(block, length, newlength, flags);
}

}  // namespace

const Table &real()
{
    static const Table table{openfile, ::mkostemp, ::mkdir, ::stat, ::fstat, ::read, ::write, ::fsync,
                             ::fchmod, ::fchown, ::rename, ::unlink, ::close, ::ftruncate, ::lseek,
                             ::fallocate, ::flock, ::opendir, ::readdir, ::closedir, std::malloc, std::realloc,
                             ::mmap, remap};
    return table;
}

Table &calls()
{
    static Table table = real();
    return table;
}

}  // namespace SystemCalls
