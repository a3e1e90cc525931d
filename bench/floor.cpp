// The I/O floor of a conversion run: only the system calls that no
// converter with an exclusive create can avoid. It reads the data file
// once, and for each graphic creates a file exclusively (the create alone
// says whether the name is taken), writes the output size in one write
// and closes it, in the current directory.
//
//   bench_floor <data file> <graphic count> <output size>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: bench_floor <data file> <graphic count> <output size>\n", stderr);
        return 2;
    }
    static char buffer[64 * 1024];
    static char output[16 + 208 * 46];
    long count = std::atol(argv[2]);
    long size = std::atol(argv[3]);
    if (size < 0 || size > static_cast<long>(sizeof output))
        return 2;
    int in = ::open(argv[1], O_RDONLY);
    if (in < 0)
        return 1;
    while (::read(in, buffer, sizeof buffer) > 0) {
    }
    ::close(in);
    for (long i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%07ld.img", i);
        int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0 || ::write(fd, output, static_cast<size_t>(size)) != size || ::close(fd) != 0)
            return 1;
    }
    return 0;
}
