// The real calls behind the memory table.
#include "document/memorycalls.h"

#include <cstdlib>
#include <sys/mman.h>

namespace MemoryCalls {

namespace {

// mremap() is variadic; the table needs a plain function. A block is only ever moved where the
// kernel likes.
void *remap(void *block, size_t length, size_t newlength, int flags)
{
    return ::mremap(block, length, newlength, flags);
}

}  // namespace

const Table &real()
{
    static const Table table{std::malloc, std::realloc, ::mmap, remap, ::munmap};
    return table;
}

Table &calls()
{
    static Table table = real();
    return table;
}

}  // namespace MemoryCalls
