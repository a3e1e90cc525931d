// The exact memory of a run: the program is traced with ptrace and
// stopped at its exit event (PTRACE_O_TRACEEXIT), when its memory is still
// all there, and /proc/<pid>/status is read then. Standard output goes to
// /dev/null; the run must end with status 0.
//
//   bench_memory <program> [<argument>...]
//
// Prints one line: VmHWM (the peak resident set), VmRSS, RssAnon (private
// memory), RssFile and RssShmem, in KiB.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_memory: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

// The value of a "Name:  N kB" line of a status file, or -1.
long field(const std::string& status, const char* name)
{
    const char* at = std::strstr(status.c_str(), name);
    while (at != nullptr && (at == status.c_str() || at[-1] != '\n' || at[std::strlen(name)] != ':'))
        at = std::strstr(at + 1, name);
    if (at == nullptr)
        return -1;
    return std::strtol(at + std::strlen(name) + 1, nullptr, 10);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: bench_memory <program> [<argument>...]\n", stderr);
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        int null_fd = open("/dev/null", O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, STDOUT_FILENO) < 0 || ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0)
            _exit(126);
        execv(argv[1], argv + 1);
        _exit(127);
    }
    // The first stop is the SIGTRAP of the exec.
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFSTOPPED(status))
        die("waiting for the exec");
    if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL)) != 0)
        die("PTRACE_SETOPTIONS");
    std::string text;
    int signal = 0;
    for (;;) {
        if (ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal))) != 0)
            die("PTRACE_CONT");
        if (waitpid(pid, &status, 0) != pid)
            die("waitpid");
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        signal = 0;
        if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            char path[64];
            std::snprintf(path, sizeof path, "/proc/%ld/status", static_cast<long>(pid));
            FILE* f = std::fopen(path, "r");
            if (f == nullptr)
                die(path);
            static char buffer[16 * 1024];
            std::size_t got = std::fread(buffer + 1, 1, sizeof buffer - 2, f);
            buffer[0] = '\n';
            buffer[got + 1] = 0;
            text = buffer;
            std::fclose(f);
        } else if (WSTOPSIG(status) != SIGTRAP) {
            signal = WSTOPSIG(status);  // passed on
        }
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_memory: %s ended with status %d\n", argv[1], status);
        return 2;
    }
    if (text.empty()) {
        std::fputs("bench_memory: no exit event\n", stderr);
        return 2;
    }
    std::printf("VmHWM %ld KiB, VmRSS %ld KiB, RssAnon %ld KiB, RssFile %ld KiB, RssShmem %ld KiB\n",
                field(text, "VmHWM"), field(text, "VmRSS"), field(text, "RssAnon"), field(text, "RssFile"),
                field(text, "RssShmem"));
    return 0;
}
