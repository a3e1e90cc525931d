// A library the tests preload into a program (LD_PRELOAD) to make the
// system fail one kind of call, as a full or failing disk does:
//
//   CARD_FAULT=close:TEXT        close() of a file whose name holds TEXT
//                                closes it and reports EIO
//   CARD_FAULT=fsync:TEXT        fsync() of such a file reports EIO
//   CARD_FAULT=read:TEXT:OFFSET  read() of such a file delivers the bytes
//                                before OFFSET and then reports EIO
//   CARD_FAULT=write:TEXT:N      write() to such a file takes at most N
//                                bytes a call and says so, as a write to a
//                                pipe or after a signal may
//   CARD_FAULT=stall:TEXT        write() to such a file writes nothing and
//                                waits until a signal ends the program, as
//                                a write to a slow or hung disk may
//   CARD_FAULT=hold:TEXT:PATH    write() to such a file waits until PATH
//                                exists, then writes: a test holds the
//                                program at that point until it is ready
//
// Only the file's own name (after the last "/") is matched; an empty TEXT
// matches every file, standard output (a pipe) included.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

struct Fault {
    char kind[8] = {};
    char text[256] = {};
    long long number = 0;  // the OFFSET of read, the N of write
    char path[256] = {};   // the PATH of hold
};

const Fault& fault()
{
    static const Fault f = [] {
        Fault parsed;
        const char* setting = std::getenv("CARD_FAULT");
        if (setting == nullptr)
            return parsed;
        const char* colon = std::strchr(setting, ':');
        if (colon == nullptr || colon - setting >= static_cast<long>(sizeof parsed.kind))
            return parsed;
        std::memcpy(parsed.kind, setting, static_cast<std::size_t>(colon - setting));
        std::snprintf(parsed.text, sizeof parsed.text, "%s", colon + 1);
        if (std::strcmp(parsed.kind, "hold") == 0) {
            char* last = std::strrchr(parsed.text, ':');
            if (last != nullptr) {
                std::snprintf(parsed.path, sizeof parsed.path, "%s", last + 1);
                *last = 0;
            }
        }
        if (std::strcmp(parsed.kind, "read") == 0 || std::strcmp(parsed.kind, "write") == 0) {
            char* last = std::strrchr(parsed.text, ':');
            if (last != nullptr) {
                parsed.number = std::atoll(last + 1);
                *last = 0;
            }
        }
        return parsed;
    }();
    return f;
}

bool hits(const char* kind, int fd)
{
    const Fault& f = fault();
    if (std::strcmp(f.kind, kind) != 0)
        return false;
    char link[64], path[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, path, sizeof path - 1);
    if (n < 0)
        return false;
    path[n] = 0;
    const char* base = std::strrchr(path, '/');
    return std::strstr(base != nullptr ? base + 1 : path, f.text) != nullptr;
}

template <typename F>
F next(const char* name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int close(int fd)
{
    static auto real = next<int (*)(int)>("close");
    bool fail = hits("close", fd);
    int result = real(fd);
    if (fail && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}

extern "C" int fsync(int fd)
{
    static auto real = next<int (*)(int)>("fsync");
    if (hits("fsync", fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

extern "C" ssize_t read(int fd, void* buffer, size_t count)
{
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    if (hits("read", fd)) {
        off_t at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= fault().number) {
            errno = EIO;
            return -1;
        }
        if (static_cast<long long>(count) > fault().number - at)
            count = static_cast<size_t>(fault().number - at);
    }
    return real(fd, buffer, count);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t count)
{
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (hits("stall", fd))
        for (;;)
            ::pause();
    if (hits("hold", fd))
        while (::access(fault().path, F_OK) != 0)
            ::usleep(1000);
    if (hits("write", fd) && fault().number > 0 && static_cast<long long>(count) > fault().number)
        count = static_cast<size_t>(fault().number);
    return real(fd, bytes, count);
}
