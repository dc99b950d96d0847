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

qint64 memavailable()
{
    std::FILE *meminfo = std::fopen("/proc/meminfo", "re");
    if (!meminfo)
        return -1;
    qint64 available = -1;
    char line[256];
    long long kib = 0;
    while (available < 0 && std::fgets(line, sizeof line, meminfo)) {
        if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
            available = qint64(kib) * 1024;
    }
    std::fclose(meminfo);
    return available;
}

}  // namespace

const Table &real()
{
    static const Table table{openfile, ::mkostemp, ::mkdir, ::stat, ::fstat, ::read, ::write, ::fsync,
                             ::fchmod, ::fchown, ::rename, ::unlink, ::close, ::ftruncate, ::lseek,
                             ::fallocate, ::sync_file_range, ::flock, ::opendir, ::readdir, ::closedir, std::malloc, std::realloc,
                             ::mmap, remap, memavailable};
    return table;
}

Table &calls()
{
    static Table table = real();
    return table;
}

}  // namespace SystemCalls
