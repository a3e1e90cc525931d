#include "memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#ifndef __EMSCRIPTEN__
#include <sys/mman.h>
#endif

namespace fuzz {

// One descriptor per slot, made once: a memfd where the system has them,
// else (the WebAssembly build) a temporary file.
static int slot_descriptor(int slot)
{
    static int fds[2] = {-1, -1};
    if (fds[slot] < 0) {
#ifdef __EMSCRIPTEN__
        std::FILE* file = std::tmpfile();
        fds[slot] = file == nullptr ? -1 : ::fileno(file);
#else
        fds[slot] = ::memfd_create("fuzz", 0);
#endif
    }
    return fds[slot];
}

void attach(card::InputFile& in, int slot, const std::uint8_t* data, std::size_t size)
{
    int fd = slot_descriptor(slot);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(fd, data + done, size - done);
        if (n <= 0)
            std::abort();
        done += static_cast<std::size_t>(n);
    }
    if (::lseek(fd, 0, SEEK_SET) != 0)
        std::abort();
    in.fd = fd;
    in.buffer_offset = 0;
    in.pos = in.len = 0;
    in.error = false;
    in.at_end = false;
}

}  // namespace fuzz
