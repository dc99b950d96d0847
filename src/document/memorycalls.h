// The calls that give and take back the memory of a document's bytes and its line index, behind
// one table: small blocks from the heap, large ones mapped (see ByteBlock). The program uses the
// real calls; tests replace entries to make memory run out where the program asks for it.
#pragma once

#include <cstddef>
#include <sys/types.h>

namespace MemoryCalls {

struct Table
{
    void *(*malloc)(size_t size);
    void *(*realloc)(void *block, size_t size);
    void *(*mmap)(void *address, size_t length, int protection, int flags, int fd, off_t offset);
    void *(*mremap)(void *block, size_t length, size_t newlength, int flags);
    int (*munmap)(void *block, size_t length);
};

const Table &real();
Table &calls();  // the table in use; starts as real()

}  // namespace MemoryCalls
