#include "harness.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

TempDir::TempDir()
{
    std::string base = std::filesystem::temp_directory_path().string() + "/cardtest.XXXXXX";
    if (::mkdtemp(base.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = base;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

static void drain(int fds[2], std::string& out, std::string& err)
{
    struct pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    int open = 2;
    while (open > 0) {
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll failed");
        }
        for (int i = 0; i < 2; ++i) {
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else {
                ::close(p[i].fd);
                p[i].fd = -1;
                --open;
            }
        }
    }
}

// In a child: a private mount namespace in which `dir` is read-only.
static bool make_read_only(const std::string& dir)
{
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool read_only_mounts_work()
{
    TempDir probe;
    pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(make_read_only(probe.path) ? 0 : 1);
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) < 0)
        return false;
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

RunResult run(const std::string& dir, const std::string& program,
              const std::vector<std::string>& args, RunOptions options)
{
    int out_pipe[2], err_pipe[2], gone_pipe[2] = {-1, -1};
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    if (options.stdout_reader_gone) {
        if (::pipe(gone_pipe) != 0)
            throw std::runtime_error("pipe failed");
        ::close(gone_pipe[0]);
    }
    std::vector<char*> argv;
    const char* wrapper = std::getenv("CARD_PROGRAM_WRAPPER");
    if (wrapper != nullptr && *wrapper != 0)
        argv.push_back(const_cast<char*>(wrapper));
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(options.stdout_reader_gone ? gone_pipe[1] : out_pipe[1], STDOUT_FILENO);
        ::dup2(err_pipe[1], STDERR_FILENO);
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        ::close(err_pipe[0]);
        ::close(err_pipe[1]);
        if (options.stdout_reader_gone)
            ::close(gone_pipe[1]);
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        if (options.read_only_dir && !make_read_only(dir))
            ::_exit(126);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        if (options.remove_dir && ::rmdir(dir.c_str()) != 0)
            ::_exit(127);
        if (options.file_size_limit >= 0) {
            struct rlimit lim = {static_cast<rlim_t>(options.file_size_limit),
                                 static_cast<rlim_t>(options.file_size_limit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        for (int fd = 0; fd <= 2; ++fd)
            if (options.closed_fds & (1u << fd))
                ::close(fd);
        ::alarm(60);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (options.stdout_reader_gone)
        ::close(gone_pipe[1]);
    RunResult result;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    drain(fds, result.out, result.err);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

std::map<std::string, fixture::Bytes> entries(const std::string& dir)
{
    std::map<std::string, fixture::Bytes> all;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (e.is_symlink())
            all[name] = bytes("<link>");
        else if (e.is_directory())
            all[name] = bytes("<dir>");
        else
            all[name] = fixture::read_file(e.path().string());
    }
    return all;
}

fixture::Bytes bytes(const std::string& text) { return fixture::Bytes(text.begin(), text.end()); }

bool on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    if (path == nullptr)
        return false;
    std::string p = path;
    std::size_t start = 0;
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace harness
