// The real system calls behind the file module's table.
#include "systemcalls.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SystemCalls {

namespace {

// open() is variadic; the table needs a plain function.
int openfile(const char *path, int flags, mode_t mode)
{
    return ::open(path, flags, mode);
}

}  // namespace

const Table &real()
{
    static const Table table{openfile, ::mkostemp, ::mkdir, ::stat, ::fstat, ::read, ::write, ::fsync,
                             ::fchmod, ::fchown, ::rename, ::unlink, ::close};
    return table;
}

Table &calls()
{
    static Table table = real();
    return table;
}

}  // namespace SystemCalls
