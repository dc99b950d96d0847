// A document's bytes in a mapping of their own, advised for huge pages.
#include "byteblock.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

constexpr qsizetype pagesize = 4096;
constexpr qsizetype hugepagesize = 2 * 1024 * 1024;

// Small blocks stay small; large ones come in whole huge pages.
qsizetype rounded(qsizetype capacity)
{
    const qsizetype unit = capacity >= hugepagesize / 2 ? hugepagesize : pagesize;
    return (std::max<qsizetype>(capacity, 1) + unit - 1) / unit * unit;
}

// Maps length bytes starting on a huge-page boundary, so that the kernel can back all of them
// with huge pages; nullptr when the system has no memory for them.
char *mapaligned(qsizetype length)
{
    const qsizetype slack = length >= hugepagesize ? hugepagesize : 0;
    void *mapped = ::mmap(nullptr, size_t(length + slack), PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    auto *start = static_cast<char *>(mapped);
    if (slack) {
        const auto address = reinterpret_cast<std::uintptr_t>(start);
        const qsizetype before = qsizetype((hugepagesize - address % hugepagesize) % hugepagesize);
        if (before)
            ::munmap(start, size_t(before));
        if (slack - before)
            ::munmap(start + before + length, size_t(slack - before));
        start += before;
    }
    return start;
}

void advise(char *start, qsizetype length)
{
    if (length >= hugepagesize)
        ::madvise(start, size_t(length), MADV_HUGEPAGE);
}

}  // namespace

ByteBlock::ByteBlock(ByteBlock &&other) noexcept
    : start(std::exchange(other.start, nullptr))
    , length(std::exchange(other.length, 0))
{
}

ByteBlock &ByteBlock::operator=(ByteBlock &&other) noexcept
{
    ByteBlock gone(std::move(*this));
    start = std::exchange(other.start, nullptr);
    length = std::exchange(other.length, 0);
    return *this;
}

ByteBlock::~ByteBlock()
{
    if (start)
        ::munmap(start, size_t(length));
}

ByteBlock ByteBlock::allocate(qsizetype capacity)
{
    ByteBlock block;
    if (capacity < 0)
        return block;
    const qsizetype length = rounded(capacity);
    block.start = mapaligned(length);
    if (block.start) {
        block.length = length;
        advise(block.start, length);
    }
    return block;
}

bool ByteBlock::reserve(qsizetype capacity)
{
    if (capacity <= length)
        return true;
    if (!start) {
        *this = allocate(capacity);
        return !isnull();
    }
    const qsizetype grown = rounded(capacity);
    void *moved = ::mremap(start, size_t(length), size_t(grown), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    start = static_cast<char *>(moved);
    length = grown;
    advise(start, length);
    return true;
}
