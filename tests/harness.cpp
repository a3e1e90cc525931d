/*
 * Runs a program under test in a forked child and reports its outputs, its exit status and what it
 * left on disk. A test makes a temporary directory, fills it, takes a snapshot of its entries,
 * runs the program there and compares a second snapshot with what it expects. The child sets up
 * its streams, limits, mounts and injected faults between fork and exec, so the test process keeps
 * its own. The parent empties both output pipes before it waits for the child.
 */
#include "harness.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace harness {

TempDir::TempDir()
{
    // mkdtemp replaces the six X characters in place, so base holds the real name only after the
    // call succeeds.
    std::string base = std::filesystem::temp_directory_path().string() + "/cardtest.XXXXXX";
    if (::mkdtemp(base.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    path = base;
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

// Reads both pipes until each reaches its end, then closes them. Taking them together matters: a
// child blocked on a full stderr pipe would never end stdout. The caller must have closed its own
// write ends first, or the end never comes.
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
            // poll ignores a negative descriptor and clears its revents, so a finished pipe drops
            // out. A hangup also sets revents; read then returns what is left before it returns 0.
            if (p[i].fd < 0 || p[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = ::read(p[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;  // nothing lost: the next poll comes back here
            } else if (n < 0) {
                throw std::runtime_error("reading a program's output failed");
            } else {
                ::close(p[i].fd);
                p[i].fd = -1;
                --open;
            }
        }
    }
}

// Opens without O_CREAT, for files that must already exist. The text goes in a single write, as
// the kernel requires for the id maps under /proc.
static bool write_text(const char* path, const std::string& text)
{
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // The close comes first in the condition so that it happens even when the write failed.
    return ::close(fd) == 0 && ok;
}

// In a child: a private mount namespace in which `dir` is read-only. Not
// being root, the child first enters a user namespace of its own, in which
// it keeps its user and group ids and may mount; the program it then runs
// has no privilege there.
static bool make_read_only(const std::string& dir)
{
    if (::geteuid() != 0) {
        // The ids are read before unshare, because in the new user namespace they show as the
        // overflow ids until the maps are written.
        std::string uid = std::to_string(::geteuid()), gid = std::to_string(::getegid());
        // The kernel refuses an unprivileged gid_map until setgroups is denied, so that write
        // comes before it. Each map covers one id: for user 1000 the line is "1000 1000 1".
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", uid + " " + uid + " 1\n") ||
            !write_text("/proc/self/gid_map", gid + " " + gid + " 1\n"))
            return false;
    } else if (::unshare(CLONE_NEWNS) != 0) {
        return false;
    }
    // Private propagation keeps these mounts from reaching the parent's namespace. The bind makes
    // dir a mount point of its own, and a second call is needed because a plain bind ignores the
    // read-only flag.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

// Tries the real steps in a child, since they change the namespaces of the process that takes
// them. A failed fork or wait counts as no support.
bool read_only_mounts_work()
{
    TempDir probe;
    pid_t pid = ::fork();
    // _exit skips destructors and stdio flushing, so the parent alone removes the probe directory.
    if (pid == 0)
        ::_exit(make_read_only(probe.path) ? 0 : 1);
    int wstatus = 0;
    if (pid < 0 || ::waitpid(pid, &wstatus, 0) < 0)
        return false;
    return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

bool in_ci()
{
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; an unset variable or "1" does not.
    return ci != nullptr && std::string(ci) == "true";
}

// Changes the environment of the calling process, so it is called in the child just before exec;
// otherwise later programs would inherit the fault.
void preload_fault(const char* library, const char* fault)
{
    // The sanitizer runtime then no longer comes first; it need not.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set are kept, with the new one added after a colon.
    std::string asan_options = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
    ::setenv("ASAN_OPTIONS", asan_options.c_str(), 1);
    ::setenv("LD_PRELOAD", library, 1);
    ::setenv("CARD_FAULT", fault != nullptr ? fault : "", 1);
}

// One launch, without a retry. The child reports a failed setup step as status 127, or 126 when
// the read-only mount fails, which a test sees in the same field as the program's own status.
static RunResult run_once(const std::string& dir, const std::string& program,
                          const std::vector<std::string>& args, const RunOptions& options)
{
    int out_pipe[2], err_pipe[2], gone_pipe[2] = {-1, -1};
    if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
        throw std::runtime_error("pipe failed");
    // The read end is closed before the fork, so no process holds it and the program's first write
    // to stdout meets a broken pipe. The ordinary stdout pipe is still drained and comes back
    // empty.
    if (options.stdout_reader_gone) {
        if (::pipe(gone_pipe) != 0)
            throw std::runtime_error("pipe failed");
        ::close(gone_pipe[0]);
    }
    // The pointers borrow from program and args, which stay alive until exec. With a wrapper set,
    // the wrapper is what runs and the program becomes its first argument.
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
        // Standard input is the null device, whatever the test run was
        // given: a terminal there would make Wine start a console host
        // for every Windows program, and a run would depend on it.
        int null_in = ::open("/dev/null", O_RDONLY);
        if (null_in < 0 || ::dup2(null_in, STDIN_FILENO) < 0)
            ::_exit(127);
        // If descriptor 0 was free, open returned it directly, and closing it would undo the
        // redirection.
        if (null_in != STDIN_FILENO)
            ::close(null_in);
        // Ignored signals stay ignored across exec, so both are reset: a broken pipe or an
        // exceeded file size then has its default effect, whatever the test runner had set.
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGXFSZ, SIG_DFL);
        // The mount must come before chdir. A working directory entered earlier would still refer
        // to the writable mount underneath.
        if (options.read_only_dir && !make_read_only(dir))
            ::_exit(126);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        // Done from inside, so the program starts in a directory that no longer exists. rmdir
        // needs it to be empty.
        if (options.remove_dir && ::rmdir(dir.c_str()) != 0)
            ::_exit(127);
        {
            // A negative value means the default of 64 MiB, while 0 is a real limit that lets no
            // file grow. It applies to regular files, not to the pipes.
            long limit = options.file_size_limit >= 0 ? options.file_size_limit : 64L << 20;
            struct rlimit lim = {static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
            ::setrlimit(RLIMIT_FSIZE, &lim);
        }
        if (options.umask >= 0)
            ::umask(static_cast<mode_t>(options.umask));
        // Opened after chdir, so a relative path is taken from dir, and the file must already
        // exist. This replaces whichever pipe stdout had.
        if (options.stdout_file != nullptr) {
            int fd = ::open(options.stdout_file, O_WRONLY | O_CLOEXEC);
            if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0)
                ::_exit(127);
            ::close(fd);
        }
        // Closed after the redirections, since an earlier gap would be filled by the next open.
        // The bits are descriptor numbers: 5 closes stdin and stderr.
        for (int fd = 0; fd <= 2; ++fd)
            if (options.closed_fds & (1u << fd))
                ::close(fd);
        // The alarm set after this survives exec, so a program that hangs is killed by SIGALRM
        // unless it handles it. execv returns only on failure, which becomes 127.
        if (options.preload != nullptr)
            preload_fault(options.preload, options.fault);
        ::alarm(options.seconds);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent lets go of its write ends so that the child's exit can end the pipes.
    if (options.stdout_reader_gone)
        ::close(gone_pipe[1]);
    RunResult result;
    int fds[2] = {out_pipe[0], err_pipe[0]};
    // Draining comes before waitpid because a child with more output than a pipe holds would
    // block, and the wait would not return.
    drain(fds, result.out, result.err);
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, 0) < 0)
        if (errno != EINTR)
            throw std::runtime_error("waitpid failed");
    // Death by a signal, the alarm included, gives -1, which no normal exit can give.
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
    return result;
}

RunResult run(const std::string& dir, const std::string& program,
              const std::vector<std::string>& args, RunOptions options)
{
    auto started = std::chrono::steady_clock::now();
    RunResult result = run_once(dir, program, args, options);
    // Under Wine (a wrapper is set), now and then a launch ends at once
    // with a failing status and nothing on either output, before the
    // program has run: seen in about one launch in a thousand, in well
    // under the time Wine takes to start a program. The programs here name
    // every fault they report, so a failure with no word at all, where both
    // outputs were open to them, is a lost launch. It is made once more and
    // said so; a second loss is returned as it is.
    const char* wrapper = std::getenv("CARD_PROGRAM_WRAPPER");
    // Empty outputs mean a lost launch only when both pipes were really connected, so runs with
    // closed or redirected streams are left out; there silence is expected.
    if (wrapper != nullptr && *wrapper != 0 && result.status != 0 && result.out.empty() && result.err.empty() &&
        options.closed_fds == 0 && !options.stdout_reader_gone && options.stdout_file == nullptr) {
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
        std::string shown;
        for (const std::string& a : args)
            shown += " '" + a + "'";
        std::fprintf(stderr, "note: under Wine, %s%s ended with status %d and no output after %ld ms; run again\n",
                     program.c_str(), shown.c_str(), result.status, ms);
        // Uses the same directory as the first launch left it; only the second result is kept.
        result = run_once(dir, program, args, options);
    }
    return result;
}

// Takes the top level only: a subdirectory is recorded by a marker, and its contents need a call
// of their own.
std::map<std::string, fixture::Bytes> entries(const std::string& dir)
{
    std::map<std::string, fixture::Bytes> all;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        // Links are tested first because the other tests follow them; a link to a directory would
        // otherwise be recorded as a directory.
        if (e.is_symlink())
            all[name] = bytes("<link>");
        else if (e.is_directory())
            all[name] = bytes("<dir>");
        else if (e.is_fifo())
            all[name] = bytes("<fifo>");
        else if (!e.is_regular_file())
            all[name] = bytes("<other>");
        else
            all[name] = fixture::read_file(e.path().string());
    }
    return all;
}

static std::string hex(std::uint8_t b)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

// Returns an empty string when the two sets match, so a test can compare with "" and see the whole
// account on failure.
std::string differences(const Files& expected, const Files& actual)
{
    std::string out;
    for (const auto& [name, want] : expected) {
        auto found = actual.find(name);
        if (found == actual.end()) {
            out += name + ": missing\n";
            continue;
        }
        const fixture::Bytes& got = found->second;
        if (got == want)
            continue;
        // Stops at the first unequal byte or at the end of the shorter file. If 7 bytes match the
        // start of an expected 10, the offset is 7 and no byte values are shown, as one side has
        // none.
        std::size_t at = 0;
        while (at < want.size() && at < got.size() && want[at] == got[at])
            ++at;
        out += name + ": " + std::to_string(got.size()) + " bytes where " + std::to_string(want.size()) +
               " were expected; first difference at offset " + std::to_string(at);
        if (at < want.size() && at < got.size())
            out += " (" + hex(got[at]) + " where " + hex(want[at]) + " was expected)";
        out += "\n";
    }
    // The loop above visits expected names only, so extra files are found here.
    for (const auto& entry : actual)
        if (expected.count(entry.first) == 0)
            out += entry.first + ": unexpected, " + std::to_string(entry.second.size()) + " bytes\n";
    return out;
}

fixture::Bytes bytes(const std::string& text) { return fixture::Bytes(text.begin(), text.end()); }

Files put_library(const TempDir& dir, const fixture::Library& lib, const std::string& base)
{
    // The snapshot is taken after writing, so it also holds files the test had put there before
    // and serves as the baseline for the run.
    fixture::write_library(dir / base, lib);
    return entries(dir.path);
}

std::string find_on_path(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string p = path != nullptr ? path : "";
    std::size_t start = 0;
    // Setting end to the size for the last entry moves start past it, which ends the loop: "/a:/b"
    // gives starts 0, 3 and then 6.
    while (start <= p.size()) {
        std::size_t end = p.find(':', start);
        if (end == std::string::npos)
            end = p.size();
        std::string candidate = p.substr(start, end - start) + "/" + program;
        // Relative PATH entries are passed over, since the child changes directory before exec and
        // such a result would no longer resolve.
        if (candidate[0] == '/' && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

bool on_path(const std::string& program) { return !find_on_path(program).empty(); }

}  // namespace harness
