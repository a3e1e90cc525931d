// Times commands against a baseline, in alternating rounds.
//
//   bench_timer <rounds> <scratch directory> :<name>[/<baseline>][+<files>] <program> [<argument>...] ...
//
// A command is compared with the command named after its slash, or with
// the first command. Each round runs every command once,
// the order rotated by one each round, each in a fresh empty directory
// under the scratch directory, made (and removed) outside the timed span.
// A run is timed from just before fork() to the return of wait4(), which
// also gives its CPU time (user and system); standard output goes to
// /dev/null. Every run must end with status 0. With +<files>, the
// command's directory holds that many empty files before the run (made
// outside the timed span too), as a directory that already holds the
// output of other libraries.
//
// Prints, per command, the median wall and CPU time, and for each command
// compared with another the median and quartiles of the per-round ratio to
// it and the median per-round difference, for wall and CPU time.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct Command {
    std::string name;
    std::string baseline;  // the name of the command it is compared with
    long files;            // empty files in its directory before it runs
    std::vector<char*> argv;  // ends with nullptr
    std::vector<double> wall, cpu;  // per round, in milliseconds
};

[[noreturn]] void die(const char* what)
{
    std::fprintf(stderr, "bench_timer: %s: %s\n", what, std::strerror(errno));
    std::exit(2);
}

double ms(const timespec& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6; }
double ms(const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; }

// Runs one command in `dir`; its wall and CPU time in milliseconds.
void run(Command& c, const std::string& dir, int null_fd)
{
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    pid_t pid = fork();
    if (pid < 0)
        die("fork");
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0 || dup2(null_fd, STDOUT_FILENO) < 0)
            _exit(126);
        execv(c.argv[0], c.argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            die("wait4");
    clock_gettime(CLOCK_MONOTONIC, &t1);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench_timer: %s ended with status %d\n", c.name.c_str(), status);
        std::exit(2);
    }
    c.wall.push_back(ms(t1) - ms(t0));
    c.cpu.push_back(ms(usage.ru_utime) + ms(usage.ru_stime));
}

// The value at fraction q of the sorted values (linear between ranks).
double quantile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    double at = q * static_cast<double>(v.size() - 1);
    auto i = static_cast<std::size_t>(at);
    if (i + 1 >= v.size())
        return v.back();
    return v[i] + (at - static_cast<double>(i)) * (v[i + 1] - v[i]);
}

void report(const char* what, const std::vector<double>& mine, const std::vector<double>& base)
{
    std::vector<double> ratio, diff;
    for (std::size_t i = 0; i < mine.size(); ++i) {
        ratio.push_back(mine[i] / base[i]);
        diff.push_back(mine[i] - base[i]);
    }
    std::printf("  %s ratio: median %.5f, quartiles %.5f to %.5f; difference: median %+.3f ms\n", what,
                quantile(ratio, 0.5), quantile(ratio, 0.25), quantile(ratio, 0.75), quantile(diff, 0.5));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5 || argv[3][0] != ':') {
        std::fputs("usage: bench_timer <rounds> <scratch directory> :<name> <program> [<argument>...] ...\n",
                   stderr);
        return 2;
    }
    int rounds = std::atoi(argv[1]);
    std::string scratch = argv[2];
    std::vector<Command> commands;
    for (int i = 3; i < argc; ++i) {
        if (argv[i][0] == ':') {
            if (!commands.empty())
                commands.back().argv.push_back(nullptr);
            std::string name = argv[i] + 1;
            long files = 0;
            std::size_t plus = name.find('+');
            if (plus != std::string::npos) {
                files = std::atol(name.c_str() + plus + 1);
                name.resize(plus);
            }
            std::size_t slash = name.find('/');
            std::string base = slash == std::string::npos ? "" : name.substr(slash + 1);
            commands.push_back({name.substr(0, slash), base, files, {}, {}, {}});
        } else {
            commands.back().argv.push_back(argv[i]);
        }
    }
    commands.back().argv.push_back(nullptr);
    std::vector<std::size_t> base_of(commands.size(), 0);
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& c = commands[i];
        if (c.argv.size() < 2) {
            std::fprintf(stderr, "bench_timer: no program for %s\n", c.name.c_str());
            return 2;
        }
        if (c.baseline.empty())
            continue;
        std::size_t b = 0;
        while (b < commands.size() && commands[b].name != c.baseline)
            ++b;
        if (b == commands.size()) {
            std::fprintf(stderr, "bench_timer: no command named %s\n", c.baseline.c_str());
            return 2;
        }
        base_of[i] = b;
    }
    int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd < 0)
        die("/dev/null");

    const std::size_t n = commands.size();
    for (int r = 0; r < rounds; ++r)
        for (std::size_t k = 0; k < n; ++k) {
            Command& c = commands[(static_cast<std::size_t>(r) + k) % n];
            std::string dir = scratch + "/run";
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);  // what a run stopped before left
            if (mkdir(dir.c_str(), 0700) != 0)
                die(dir.c_str());
            for (long f = 0; f < c.files; ++f) {
                char name[64];
                std::snprintf(name, sizeof name, "/OTHER%06ld.img", f);
                int fd = open((dir + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
                if (fd < 0)
                    die(name);
                close(fd);
            }
            run(c, dir, null_fd);
            std::filesystem::remove_all(dir, ec);
            if (ec) {
                std::fprintf(stderr, "bench_timer: cannot remove %s\n", dir.c_str());
                return 2;
            }
        }

    std::printf("%d rounds, order rotated each round\n", rounds);
    for (std::size_t i = 0; i < n; ++i) {
        const Command& c = commands[i];
        std::printf("%s: wall median %.3f ms (quartiles %.3f to %.3f), CPU median %.3f ms\n", c.name.c_str(),
                    quantile(c.wall, 0.5), quantile(c.wall, 0.25), quantile(c.wall, 0.75), quantile(c.cpu, 0.5));
        const Command& base = commands[base_of[i]];
        if (&base != &c) {
            std::printf("  against %s:\n", base.name.c_str());
            report("wall", c.wall, base.wall);
            report("CPU ", c.cpu, base.cpu);
        }
    }
    return 0;
}
