// Chunk blocks from slabs, and a few of them touched ahead of need.
#include "document/blockpool.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace {

// Two blocks: a far edit takes one, and a split at once after it the other, before idle time
// comes to fill the pool again.
constexpr size_t pooled = 2;
// Slabs hold this many blocks at least: a mapping of 64 MiB for chunks of 2 MiB.
constexpr qsizetype slabblocks = 16;
// Touched at a time in idle time: one huge page, 0.1 ms when the memory is at hand and 3.5 to 8 ms
// when the host must give it again; huge pages are touched one after the other for as long as
// they together take less than this.
constexpr qsizetype touchstep = 2 * 1024 * 1024;
constexpr auto touchtime = std::chrono::milliseconds(2);

template<typename Slabs>
auto slabholding(Slabs &slabs, const char *bytes)
{
    return std::find_if(slabs.begin(), slabs.end(), [bytes](const ByteBlock &slab) { return slab.contains(bytes); });
}

}  // namespace

BlockPool::BlockPool(qsizetype blocksize)
    : size(blocksize)
{}

bool BlockPool::reserve(qsizetype count)
{
    const qsizetype free = qsizetype(cold.size() + ready.size()) + (warming ? 1 : 0);
    if (count <= free)
        return true;
    const qsizetype blocks = std::max(slabblocks, count - free);
    ByteBlock slab = ByteBlock::allocate(blocks * size);
    if (slab.isnull())
        return false;
    // Every free block fits in the lists from here on, so that give() cannot fail.
    try {
        slabs.reserve(slabs.size() + 1);
        cold.reserve(size_t(made + blocks));
        ready.reserve(pooled);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (qsizetype block = 0; block < blocks; ++block)
        cold.push_back(slab.data() + block * size);
    slabs.push_back(std::move(slab));
    made += blocks;
    return true;
}

char *BlockPool::take()
{
    char *block = nullptr;
    if (!ready.empty()) {
        block = ready.back();
        ready.pop_back();
    } else if (warming) {
        block = std::exchange(warming, nullptr);
    } else if (!cold.empty()) {
        block = cold.back();
        cold.pop_back();
    }
    return block;
}

void BlockPool::give(char *block)
{
    const auto slab = slabholding(slabs, block);
    slab->discard(block - slab->data(), size);
    cold.push_back(block);
}

bool BlockPool::full() const
{
    return ready.size() >= pooled;
}

void BlockPool::cool()
{
    for (char *block : ready)
        give(block);
    ready.clear();
    if (warming)
        give(std::exchange(warming, nullptr));
}

bool BlockPool::warm() const
{
    return !ready.empty() || warming;
}

bool BlockPool::prepare()
{
    const auto start = std::chrono::steady_clock::now();
    while (!full() && std::chrono::steady_clock::now() - start < touchtime) {
        if (!warming) {
            if (cold.empty() && !reserve(qsizetype(ready.size()) + 1))
                return false;
            warming = cold.back();
            cold.pop_back();
            touched = 0;
        }
        const qsizetype step = std::min(touchstep, size - touched);
        std::memset(warming + touched, 0, size_t(step));
        touched += step;
        if (touched == size)
            ready.push_back(std::exchange(warming, nullptr));
    }
    return !full();
}

bool BlockPool::holds(const char *bytes) const
{
    return slabholding(slabs, bytes) != slabs.end();
}
