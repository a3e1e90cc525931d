// The fuzz targets' memory files for the WebAssembly build, which has no
// memfd: one temporary file per slot, emptied and refilled for each input.
#include "memory_file.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace fuzz {

void attach(card::InputFile& in, int slot, const std::uint8_t* data, std::size_t size)
{
    static std::FILE* files[2] = {nullptr, nullptr};
    if (files[slot] == nullptr)
        files[slot] = std::tmpfile();
    if (files[slot] == nullptr)
        std::abort();
    int fd = ::fileno(files[slot]);
    if (::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0)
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
}

}  // namespace fuzz
