// An open file descriptor that closes itself through the system-call table when it goes.
#pragma once

#include "files/systemcalls.h"

#include <utility>

// Owns one descriptor, a negative number standing for none, so the -1 of a failed open can be
// wrapped as it is. Moving leaves -1 behind, which keeps two objects from closing the same number.
class Descriptor
{
public:
    Descriptor() = default;
    explicit Descriptor(int fd)
        : number(fd)
    {}
    ~Descriptor() { close(); }
    Descriptor(Descriptor &&other) noexcept
        : number(std::exchange(other.number, -1))
    {}
    Descriptor &operator=(Descriptor &&other) noexcept
    {
        // Moved onto itself, it would otherwise close the descriptor it is to keep.
        if (this != &other) {
            close();
            number = std::exchange(other.number, -1);
        }
        return *this;
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;

    int fd() const { return number; }
    bool isopen() const { return number >= 0; }
    int release() { return std::exchange(number, -1); }
    void close()
    {
        // Cleared as it is passed on, so a second close() does nothing.
        if (number >= 0)
            SystemCalls::calls().close(std::exchange(number, -1));
    }

private:
    int number = -1;
};
