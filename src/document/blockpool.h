// The memory of a text buffer's chunks: blocks of one size cut from slabs, so that a text edited in
// thousands of places holds a few dozen mappings rather than one a chunk (the system allows
// vm.max_map_count, 65,530, to a process). A block given back keeps its place in its slab; its pages
// go back to the system unless the block stays in the pool.
//
// The pool is a few blocks whose pages have been touched already. On a virtual machine whose host
// takes free memory back, the first touch of a fresh huge page costs 3.5 to 8 ms: a far edit that
// needs a new block takes one from the pool instead, and the pool is filled again in idle time, a
// huge page at a time.
#pragma once

#include "document/byteblock.h"

#include <vector>

class BlockPool
{
public:
    BlockPool() = default;
    explicit BlockPool(qsizetype blocksize);

    qsizetype blocksize() const { return size; }
    // Makes sure that count blocks can be taken without failing; false when the memory for them
    // cannot be had.
    bool reserve(qsizetype count);
    // A block, from the pool while it has one; null when none is left (reserve first).
    char *take();
    // Takes back a block that take() gave.
    void give(char *block);
    // Touches blocks on their way to the pool for a few milliseconds at most; true while the pool
    // is not full.
    bool prepare();
    bool full() const;
    // Gives the pages of the blocks touched ahead back to the system, for a text that needs none.
    void cool();
    bool warm() const;
    // Whether bytes lie in one of the slabs.
    bool holds(const char *bytes) const;

private:
    qsizetype size = 0;
    std::vector<ByteBlock> slabs;
    qsizetype made = 0;  // blocks in the slabs
    // Free blocks whose pages went back to the system, those in the pool, and the one being touched.
    std::vector<char *> cold;
    std::vector<char *> ready;
    char *warming = nullptr;
    qsizetype touched = 0;
};
