// The platform layer on POSIX systems (Linux, the BSDs, macOS).
#include "platform.h"

#include "temporary.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace card {

void platform_start()
{
    // A write to a closed pipe or past a file-size limit then fails with
    // EPIPE or EFBIG, which the programs report, instead of killing them.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // One poll tells which of the three are closed (POLLNVAL).
    struct pollfd standard[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    if (::poll(standard, 3, 0) < 0)
        return;
    for (int fd = 0; fd <= 2; ++fd) {
        if ((standard[fd].revents & POLLNVAL) == 0)
            continue;
        // The lowest free descriptor is the closed one, since the lower
        // ones are open by now.
        int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
}

bool stdout_is_terminal() { return ::isatty(STDOUT_FILENO) == 1; }

int open_for_reading(const char* path, OpenStatus& status)
{
    int fd;
    do
        fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        status = OpenStatus::absent;
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        status = OpenStatus::not_regular;
        return -1;
    }
    status = OpenStatus::opened;
    return fd;
}

long read_some(int fd, void* dst, std::size_t count)
{
    for (;;) {
        ssize_t got = ::read(fd, dst, count);
        if (got >= 0 || errno != EINTR)
            return static_cast<long>(got);
    }
}

bool seek_to(int fd, std::uint64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

void close_input(int fd) { ::close(fd); }

int create_new_file(const char* path, CreateStatus& status)
{
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        status = CreateStatus::created;
    else
        status = errno == EEXIST ? CreateStatus::exists : CreateStatus::failed;
    return fd;
}

long write_some(int fd, const void* bytes, std::size_t count)
{
    for (;;) {
        ssize_t done = ::write(fd, bytes, count);
        if (done >= 0 || errno != EINTR)
            return static_cast<long>(done);
    }
}

bool close_output(int fd) { return ::close(fd) == 0; }

void remove_file(const char* path) { ::unlink(path); }

int create_temporary_beside(const char* path, char* temp)
{
    // A hidden name: "." and then the start of the final name.
    static const TemporaryNaming naming = {
        '.', "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "/",
        static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr))};
    return create_temporary_file(path, temp, naming);
}

bool flush_to_disk(int fd) { return ::fsync(fd) == 0; }

bool replace_file(const char* temp, const char* path) { return std::rename(temp, path) == 0; }

}  // namespace card
