/*
 * Compiles cardback's main into this process and runs either program with its output captured. A
 * run points descriptors 1 and 2 at memory files, enters the given directory, calls the program,
 * then undoes both and reads the files back. Descriptors and the current directory belong to the
 * whole process, so runs must not overlap.
 */
#include "in_process.h"

#include "run.h"

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

// cardback's program as it is built, its main renamed so that this
// process can call it.
#define main cardback_main
#include "../cardback/main.cpp"
#undef main

namespace in_process {
namespace {

std::set<int> open_descriptors()
{
    std::set<int> fds;
    DIR* d = ::opendir("/proc/self/fd");
    if (d == nullptr)
        throw std::runtime_error("cannot list /proc/self/fd");
    while (dirent* e = ::readdir(d))
        if (e->d_name[0] != '.')
            fds.insert(std::atoi(e->d_name));
    // Listing the directory opens a descriptor that lists itself; it is gone once closedir
    // returns.
    fds.erase(::dirfd(d));
    ::closedir(d);
    return fds;
}

// What a memory file holds; closes it.
std::string contents(int fd)
{
    // The program's writes moved the offset this descriptor shares with its duplicate, so reading
    // must first go back to the start.
    std::string text;
    char buffer[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

}  // namespace

harness::RunResult run(const programs::Program& p, const std::string& dir, const std::vector<std::string>& args)
{
    // The command line in writable storage: cardback alters its argument.
    std::vector<std::string> texts = {p.name};
    texts.insert(texts.end(), args.begin(), args.end());
    // Holds pointers into the strings of texts, which must not grow or change size from here on.
    std::vector<char*> argv;
    for (std::string& t : texts)
        argv.push_back(t.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(texts.size());

    // Standard output and standard error go to memory files for the run.
    std::fflush(stdout);
    // Text buffered before the run must leave now, or it would end up in the memory files.
    std::fflush(stderr);
    int out = ::memfd_create("stdout", MFD_CLOEXEC);
    int err = ::memfd_create("stderr", MFD_CLOEXEC);
    int saved_out = ::dup(STDOUT_FILENO);
    int saved_err = ::dup(STDERR_FILENO);
    int home = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    check(out >= 0 && err >= 0 && saved_out >= 0 && saved_err >= 0 && home >= 0, "cannot set up the run");
    // Taken once the five descriptors above are open, so that the closing loop after the run
    // spares them.
    std::set<int> before = open_descriptors();
    check(::dup2(out, STDOUT_FILENO) == STDOUT_FILENO && ::dup2(err, STDERR_FILENO) == STDERR_FILENO &&
              ::chdir(dir.c_str()) == 0,
          "cannot enter the run");

    harness::RunResult result;
    if (p.converts_to_img) {
        auto state = std::make_unique<card::CardluxState>();
        result.status = card::cardlux_run(*state, argc, argv.data());
    } else {
        result.status = cardback_main(argc, argv.data());
    }

    std::fflush(stdout);
    // Both flushes must come before the descriptors are restored, or the program's last output
    // would miss the memory files.
    std::fflush(stderr);
    check(::fchdir(home) == 0 && ::dup2(saved_out, STDOUT_FILENO) == STDOUT_FILENO &&
              ::dup2(saved_err, STDERR_FILENO) == STDERR_FILENO,
          "cannot leave the run");
    for (int fd : open_descriptors())
        if (before.count(fd) == 0)
            ::close(fd);
    // out and err stay open here, because contents still has to read them and closes them itself.
    for (int fd : {saved_out, saved_err, home})
        ::close(fd);
    result.out = contents(out);
    result.err = contents(err);
    return result;
}

}  // namespace in_process
