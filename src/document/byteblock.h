// A block of memory for a document's bytes. A large block is a mapping of its own, advised for
// transparent huge pages, because on these machines the first touch of fresh 4 KiB pages costs more
// than reading the file, and it grows by remapping, so a large document is never copied to grow.
// A small one comes from the heap: mapping and unmapping costs more than it saves there. Both ways
// go through MemoryCalls, so that tests can make the memory run out.
// On a virtual machine whose kernel hands memory that has been free for a moment (2 s here) back to
// its host in 2 MiB pieces (free page reporting), the first touch of a fresh huge page costs 4 to
// 8 ms instead of 0.1 ms when the host must give the page again: that is the slow tail of opening a
// large file after a quiet moment. Small pages cost more still, fresh or not; populating the block
// before reading into it, from one thread or two, is no faster (two threads make each page take
// twice as long), so the block is touched by the read that fills it.
#pragma once

#include <QtGlobal>

#include <functional>

class ByteBlock
{
public:
    ByteBlock() noexcept = default;
    ByteBlock(ByteBlock &&other) noexcept;
    ByteBlock &operator=(ByteBlock &&other) noexcept;
    ByteBlock(const ByteBlock &) = delete;
    ByteBlock &operator=(const ByteBlock &) = delete;
    ~ByteBlock();

    // A block of at least capacity bytes; null when the system cannot give that much memory.
    static ByteBlock allocate(qsizetype capacity);

    bool isnull() const { return start == nullptr; }
    char *data() { return start; }
    const char *data() const { return start; }
    qsizetype capacity() const { return length; }
    // Whether bytes lie in this block's memory.
    bool contains(const char *bytes) const
    {
        return std::less_equal<>()(start, bytes) && std::less<>()(bytes, start + length);
    }

    // Grows to at least capacity bytes, keeping the contents; false (and unchanged) when the
    // system cannot give that much memory.
    bool reserve(qsizetype capacity);
    // Gives back what lies beyond the first capacity bytes, keeping them; never fails (a block
    // that cannot move stays as it is).
    void shrink(qsizetype capacity);
    // Gives the memory of the whole pages inside [offset, offset + count) back to the system,
    // whose bytes are no longer needed: they read as zeros afterwards and cost memory again only
    // once written. A block from the heap keeps its memory.
    void discard(qsizetype offset, qsizetype count);

private:
    void release();

    char *start = nullptr;
    qsizetype length = 0;
    bool mapped = false;
};
