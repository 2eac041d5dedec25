#pragma once
// Every byte of a buffer written to a descriptor, however the system cuts
// the writes short or a signal interrupts them. Plain C++; any thread.

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <unistd.h>

namespace platform
{

// False when a write fails, its errno in `error` (EIO for one that took
// nothing).
inline bool writeAll(int fd, const char *data, std::int64_t size, int *error = nullptr)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(std::min<std::int64_t>(size, std::int64_t(1) << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            if (error)
                *error = written < 0 ? errno : EIO;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace platform
