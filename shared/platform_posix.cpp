// The platform layer on POSIX systems (Linux, the BSDs, macOS).
#include "platform.h"

#include "incomplete.h"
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
namespace {

// The signals that end a run from outside: the terminal's interrupt and
// quit keys, a hang-up, kill's default.
constexpr int ending_count = 4;
constexpr int ending_signals[ending_count] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Set while this thread makes a file and marks it: a signal then waits
// until the file is marked, so that it is removed too.
thread_local volatile std::sig_atomic_t marking = 0;
thread_local volatile std::sig_atomic_t deferred = 0;
// Files being made and marked on any thread, and whether a handler has
// begun: a handler waits for the first to come to 0, and no new file is
// begun once it has.
std::atomic<int> being_marked{0};
std::atomic<bool> ending{false};
// Set while the handlers are put in place: a signal that comes then is
// noted (bit i for ending_signals[i]) and acted on once it is known
// whether the process was started with it ignored.
volatile std::sig_atomic_t installing = 0;
volatile std::sig_atomic_t arrived = 0;

// Removes every incomplete file, then ends the process by `signal`, as it
// would have without the handler.
[[noreturn]] void end_by(int signal)
{
    ending.store(true);
    while (being_marked.load() > 0) {
    }
    remove_incomplete_files([](IncompleteSlot& slot) { ::unlink(slot.path); });
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    ::raise(signal);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    // A signal whose default is to go on (none of ours) ends it all the same.
    ::_exit(128 + signal);
}

void on_ending_signal(int signal)
{
    if (installing != 0) {
        for (int i = 0; i < ending_count; ++i)
            if (ending_signals[i] == signal)
                arrived = arrived | 1 << i;
        return;
    }
    if (marking != 0) {
        deferred = signal;
        return;
    }
    end_by(signal);
}

// Brackets the making and marking of a file on this thread.
void begin_marking()
{
    marking = 1;
    being_marked.fetch_add(1);
    // A handler on another thread has begun: it ends the process soon.
    if (ending.load()) {
        being_marked.fetch_sub(1);
        for (;;)
            ::pause();
    }
}

void end_marking()
{
    being_marked.fetch_sub(1);
    marking = 0;
    if (deferred != 0)
        end_by(deferred);
}

// One call a signal puts the handler in place and tells what was there; a
// signal the process was started with ignored gets its ignoring back at
// once. One that comes in between is held until then, and dropped where
// it was ignored.
void install_ending_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_ending_signal;
    // One handler at a time: the others wait while it removes files.
    for (int other : ending_signals)
        sigaddset(&action.sa_mask, other);
    bool ignored[ending_count] = {};
    installing = 1;
    for (int i = 0; i < ending_count; ++i) {
        struct sigaction old = {};
        if (::sigaction(ending_signals[i], &action, &old) == 0 && old.sa_handler == SIG_IGN) {
            ::sigaction(ending_signals[i], &old, nullptr);
            ignored[i] = true;
        }
    }
    installing = 0;
    for (int i = 0; i < ending_count; ++i)
        if ((arrived & 1 << i) != 0 && !ignored[i])
            end_by(ending_signals[i]);
}

}  // namespace

int mark_incomplete(const char* path)
{
    begin_marking();
    int slot = take_slot(path, -1, false);
    end_marking();
    return slot;
}

void clear_incomplete(int slot) { release_slot(slot); }

void platform_start()
{
    // A write to a closed pipe or past a file-size limit then fails with
    // EPIPE or EFBIG, which the programs report, instead of killing them.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    install_ending_handlers();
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

bool file_size_of(int fd, std::uint64_t& size)
{
    struct stat st;
    if (::fstat(fd, &st) != 0 || st.st_size < 0)
        return false;
    size = static_cast<std::uint64_t>(st.st_size);
    return true;
}

void close_input(int fd) { ::close(fd); }

int create_new_file(const char* path, CreateStatus& status)
{
    begin_marking();
    int fd;
    do
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        status = CreateStatus::created;
    else
        status = errno == EEXIST ? CreateStatus::exists : CreateStatus::failed;
    if (fd >= 0)
        take_slot(path, fd, false);
    end_marking();
    return fd;
}

long write_some(int fd, const void* bytes, std::size_t count)
{
    for (;;) {
        ssize_t done = ::write(fd, bytes, count);
        if (done >= 0)
            return static_cast<long>(done);
        if (errno != EINTR) {
            note_failed_write(fd);
            return -1;
        }
    }
}

bool close_output(int fd)
{
    int slot = slot_of_descriptor(fd);
    bool closed = ::close(fd) == 0;
    if (slot >= 0) {
        incomplete[slot].fd.store(-1);
        if (closed && complete_when_closed(slot))
            release_slot(slot);
    }
    return closed;
}

void keep_output(int fd) { release_slot(slot_of_descriptor(fd)); }

void remove_file(const char* path)
{
    int slot = slot_of_path(path);
    ::unlink(path);
    release_slot(slot);
}

int create_temporary_beside(const char* path, char* temp)
{
    // A hidden name: "." and then the start of the final name.
    static const TemporaryNaming naming = {
        '.', "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "/",
        static_cast<std::uint64_t>(::getpid()) << 32 ^ static_cast<std::uint64_t>(std::time(nullptr))};
    int fd = create_temporary_file(path, temp, naming);
    if (int slot = slot_of_descriptor(fd); slot >= 0)
        incomplete[slot].temporary.store(true);
    return fd;
}

bool flush_to_disk(int fd) { return ::fsync(fd) == 0; }

bool replace_file(const char* temp, const char* path)
{
    int slot = slot_of_path(temp);
    if (std::rename(temp, path) != 0)
        return false;
    release_slot(slot);
    return true;
}

bool place_new_file(const char* temp, const char* path)
{
    int slot = slot_of_path(temp);
    // The kernel's rename that never replaces, where there is one; where the
    // system or the file system does not offer it, a hard link, which never
    // replaces either, then the temporary name removed.
#ifdef RENAME_NOREPLACE
    bool renamed = ::renameat2(AT_FDCWD, temp, AT_FDCWD, path, RENAME_NOREPLACE) == 0;
    if (!renamed && errno != EINVAL && errno != ENOSYS)
        return false;
#else
    bool renamed = false;
#endif
    if (!renamed) {
        if (::link(temp, path) != 0)
            return false;
        ::unlink(temp);
    }
    release_slot(slot);
    return true;
}

}  // namespace card
