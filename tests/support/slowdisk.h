// A slow disk, as a network folder or a failing drive is: while it lives, every read and write
// through the system-call table takes at most a piece, after a pause; then the real disk again.
#pragma once

#include "files/systemcalls.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <thread>

class SlowDisk
{
public:
    SlowDisk(std::chrono::milliseconds pause, size_t piece)
    {
        slowpause = pause;
        slowpiece = piece;
        SystemCalls::calls().read = [](int fd, void *buffer, size_t count) -> ssize_t {
            std::this_thread::sleep_for(slowpause);
            return SystemCalls::real().read(fd, buffer, std::min(count, slowpiece));
        };
        SystemCalls::calls().write = [](int fd, const void *buffer, size_t count) -> ssize_t {
            std::this_thread::sleep_for(slowpause);
            return SystemCalls::real().write(fd, buffer, std::min(count, slowpiece));
        };
    }
    ~SlowDisk() { SystemCalls::calls() = SystemCalls::real(); }
    SlowDisk(const SlowDisk &) = delete;
    SlowDisk &operator=(const SlowDisk &) = delete;

private:
    // The system-call table holds plain functions, which can only find the figures here.
    static inline std::chrono::milliseconds slowpause{};
    static inline size_t slowpiece = 0;
};
