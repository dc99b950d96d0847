// A document's bytes in a mapping of their own, advised for huge pages.
#include "document/byteblock.h"
#include "document/memorycalls.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

constexpr qsizetype hugepagesize = 2 * 1024 * 1024;
constexpr qsizetype smallest = 64;
constexpr qsizetype pagesize = 4096;

// Blocks of at least this size are mapped; smaller ones come from the heap.
constexpr qsizetype mappedsize = hugepagesize / 2;

bool ismapped(qsizetype capacity)
{
    return capacity >= mappedsize;
}

// Mapped blocks come in whole huge pages.
qsizetype rounded(qsizetype capacity)
{
    // A request of 0 bytes still gets 64 and one of 100 gets 128; 3 MiB becomes 4 MiB.
    const qsizetype unit = ismapped(capacity) ? hugepagesize : smallest;
    return (std::max<qsizetype>(capacity, 1) + unit - 1) / unit * unit;
}

// Maps length bytes starting on a huge-page boundary, so that the kernel can back all of them
// with huge pages; nullptr when the system has no memory for them.
char *mapaligned(qsizetype length)
{
    // The kernel aligns a mapping only to small pages, so one huge page more is asked for and the
    // surplus cut off at both ends.
    const qsizetype slack = length >= hugepagesize ? hugepagesize : 0;
    void *mapped = MemoryCalls::calls().mmap(nullptr, size_t(length + slack), PROT_READ | PROT_WRITE,
                                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto *start = static_cast<char *>(mapped);
    if (slack) {
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        // With start 0.5 MiB past a boundary, 1.5 MiB goes in front and the other 0.5 MiB behind;
        // the outer remainder makes it 0 when start is aligned already.
        const qsizetype before = qsizetype((hugepagesize - address % hugepagesize) % hugepagesize);
        if (before)
            MemoryCalls::calls().munmap(start, size_t(before));
        if (slack - before)
            MemoryCalls::calls().munmap(start + before + length, size_t(slack - before));
        start += before;
    }
    return start;
}

void advise(char *start, qsizetype length)
{
    // A shorter range cannot hold a huge page. The result is ignored, as the block works with
    // small pages too.
    if (length >= hugepagesize)
        ::madvise(start, size_t(length), MADV_HUGEPAGE);
}

}  // namespace

ByteBlock::ByteBlock(ByteBlock &&other) noexcept
    : start(std::exchange(other.start, nullptr))
    , length(std::exchange(other.length, 0))
    , mapped(std::exchange(other.mapped, false))
{}

ByteBlock &ByteBlock::operator=(ByteBlock &&other) noexcept
{
    // Takes over the old memory and frees it on return, after the members have their new values.
    ByteBlock gone(std::move(*this));
    start = std::exchange(other.start, nullptr);
    length = std::exchange(other.length, 0);
    mapped = std::exchange(other.mapped, false);
    return *this;
}

ByteBlock::~ByteBlock()
{
    release();
}

void ByteBlock::release()
{
    // munmap needs the whole current length, so whatever resizes a mapped block must keep length
    // exact. An empty block ends in free(nullptr), which does nothing.
    if (mapped)
        MemoryCalls::calls().munmap(start, size_t(length));
    else
        std::free(start);
    start = nullptr;
    length = 0;
    mapped = false;
}

ByteBlock ByteBlock::allocate(qsizetype capacity)
{
    ByteBlock block;
    if (capacity < 0)
        return block;
    const qsizetype length = rounded(capacity);
    // Judged by the rounded length: 1,048,570 bytes are below mappedsize, but round up to
    // 1,048,576 and are mapped.
    block.mapped = ismapped(length);
    block.start = block.mapped ? mapaligned(length) : static_cast<char *>(MemoryCalls::calls().malloc(size_t(length)));
    if (!block.start) {
        block.mapped = false;
        return block;
    }
    block.length = length;
    if (block.mapped)
        advise(block.start, length);
    return block;
}

// Pointers into the block may be stale after a successful call, since each way of growing can move
// it.
bool ByteBlock::reserve(qsizetype capacity)
{
    if (capacity <= length)
        return true;
    const qsizetype grown = rounded(capacity);
    if (!mapped && !ismapped(grown)) {
        // For an empty block start is null and realloc acts as malloc. On failure the old memory
        // stays valid, so start is replaced only afterwards.
        void *moved = MemoryCalls::calls().realloc(start, size_t(grown));
        if (!moved)
            return false;
        start = static_cast<char *>(moved);
        length = grown;
        return true;
    }
    if (!mapped) {
        // From the heap to a mapping of its own: the block is small, so the copy is too.
        ByteBlock bigger = allocate(grown);
        if (bigger.isnull())
            return false;
        if (length)
            std::memcpy(bigger.start, start, size_t(length));
        *this = std::move(bigger);
        return true;
    }
    // Moves page-table entries rather than bytes; a failure leaves the old mapping in place.
    void *moved = MemoryCalls::calls().mremap(start, size_t(length), size_t(grown), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    start = static_cast<char *>(moved);
    length = grown;
    advise(start, length);
    return true;
}

void ByteBlock::shrink(qsizetype capacity)
{
    const qsizetype shrunk = rounded(capacity);
    // Also stops an empty block here, as shrunk is at least 64.
    if (shrunk >= length)
        return;
    // The tail is cut off in place, so the address stays; the way below moves the kept bytes to a
    // new block.
    if (mapped && ismapped(shrunk)) {
        MemoryCalls::calls().munmap(start + shrunk, size_t(length - shrunk));
        length = shrunk;
        return;
    }
    ByteBlock smaller = allocate(shrunk);
    if (smaller.isnull())
        return;
    std::memcpy(smaller.start, start, size_t(shrunk));
    *this = std::move(smaller);
}

void ByteBlock::discard(qsizetype offset, qsizetype count)
{
    if (!mapped)
        return;
    // Rounds inwards, so that bytes outside the range sharing a page with it survive: offset 100
    // and count 10,000 give 4096 to 8192, one page. A range without a whole page gives first >=
    // last, and nothing happens.
    const qsizetype first = (offset + pagesize - 1) / pagesize * pagesize;
    const qsizetype last = (offset + count) / pagesize * pagesize;
    if (first < last)
        ::madvise(start + first, size_t(last - first), MADV_DONTNEED);
}
