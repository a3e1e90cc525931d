/*
 * Creating and writing go straight to the POSIX calls and start again when a signal interrupts
 * them.
 */
#include "output.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace card {

int create_new_file(const char* path)
{
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

bool opens_for_reading(const char* path)
{
    int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* at = static_cast<const std::uint8_t*>(bytes);
    while (count > 0) {
        ssize_t done = ::write(fd, at, count);
        if (done < 0 && errno == EINTR)
            continue;
        // A write may take only part: 4 of 10 bytes done leaves 6 for the next pass. Zero counts
        // as failure, so the loop cannot spin.
        if (done <= 0)
            return false;
        at += done;
        count -= static_cast<std::size_t>(done);
    }
    return true;
}

}  // namespace card
