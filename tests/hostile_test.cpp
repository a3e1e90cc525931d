// Both programs on a disk that fills up at every point of a run: a file
// is written whole or not at all. cardtools under the limits a big
// collection meets: few processes, and files of gigabytes. (Names taken
// by FIFOs and a directory where nothing can be created are in
// both_test.cpp.)
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using fixture::Bytes;
using harness::Files;

namespace {

fixture::Library two_graphics()
{
    return fixture::make_library({fixture::make_graphic("HEART", 1), fixture::make_graphic("STAR", 2)});
}

// Sizes from 0 to one past `size`: every `step`-th, and each of the last
// few before the end.
std::vector<std::size_t> limits(std::size_t size, std::size_t step)
{
    std::vector<std::size_t> all;
    for (std::size_t n = 0; n + 4 < size; n += step)
        all.push_back(n);
    for (std::size_t n = size >= 4 ? size - 4 : 0; n <= size + 1; ++n)
        all.push_back(n);
    return all;
}

// cardlux with the file size limited to every size up to a whole IMG
// file: either the file is written whole or it is not there at all.
TEST(Hostile, CardluxOnADiskThatFillsAtEveryPoint)
{
    fixture::Library lib = two_graphics();
    struct Case {
        char letter;
        std::size_t size;
        std::size_t step;
    } cases[] = {{'L', expected::img_size('L'), 7}, {'M', expected::img_size('M'), 23}, {'H', expected::img_size('H'), 97}};
    for (const Case& c : cases) {
        for (std::size_t limit : limits(c.size, c.step)) {
            harness::TempDir dir;
            Files files = harness::put_library(dir, lib, "B");
            auto r = programs::run(programs::cardlux, dir, {"B", std::string(1, c.letter)},
                                   {.file_size_limit = static_cast<long>(limit)});
            if (limit < c.size) {
                ASSERT_EQ(r.out, expected::cardlux_banner + expected::progress("HEART.img") +
                                     "\nCould not write HEART.img\n")
                    << c.letter << " limit " << limit;
                ASSERT_EQ(r.status, 1);
            } else {
                ASSERT_EQ(r.status, 0) << c.letter << " limit " << limit;
                files = programs::with(files, programs::img_files(lib, {"HEART.img", "STAR.img"}, c.letter));
            }
            ASSERT_TRUE(check::holds(dir.path, files)) << c.letter << " limit " << limit;
        }
    }
}

// cardback with the file size limited to every size up to its larger
// output (the old data file): no success line unless both files are whole, and an old names
// file that was there is never left half-written.
TEST(Hostile, CardbackOnADiskThatFillsAtEveryPoint)
{
    fixture::Library lib = two_graphics();
    Bytes data = fixture::data_file(lib);
    Bytes whole_dat = fixture::old_data(lib);
    Bytes names = fixture::names_file(lib);
    names.resize(1000, 'x');  // more than one buffer of records, less than all of them
    std::vector<std::size_t> dat_limits = limits(whole_dat.size(), 13);
    dat_limits.insert(dat_limits.end(), {571, 572, 573});
    for (std::size_t limit : dat_limits) {
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", data);
        fixture::write_file(dir / "GRAPHICS.pnm", names);
        fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names"));
        Files files = harness::entries(dir.path);
        auto r = programs::run(programs::cardback, dir, {"GRAPHICS"}, {.file_size_limit = static_cast<long>(limit)});
        const std::string& banner = expected::cardback_banner;
        if (limit < whole_dat.size()) {
            ASSERT_EQ(r.out, banner + "\nCould not write GRAPHICS.dat\n") << limit;
            ASSERT_EQ(r.status, 1);
        } else {
            ASSERT_EQ(r.out, banner + "GRAPHICS.dat and GRAPHICS.nam have been created\n") << limit;
            ASSERT_EQ(r.status, 0);
            files["GRAPHICS.dat"] = whole_dat;
            files["GRAPHICS.nam"] = names;
        }
        ASSERT_TRUE(check::holds(dir.path, files)) << limit;
    }
    for (std::size_t limit : limits(names.size(), 37)) {
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", fixture::data_file(fixture::make_library({})));
        fixture::write_file(dir / "GRAPHICS.pnm", names);
        fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names"));
        Files files = harness::entries(dir.path);
        auto r = programs::run(programs::cardback, dir, {"GRAPHICS"}, {.file_size_limit = static_cast<long>(limit)});
        files["GRAPHICS.dat"] = {};
        if (limit < names.size()) {
            ASSERT_EQ(r.out, expected::cardback_banner + "\nCould not write GRAPHICS.nam\n") << limit;
            ASSERT_EQ(r.status, 1);
        } else {
            ASSERT_EQ(r.status, 0) << limit;
            files["GRAPHICS.nam"] = names;
        }
        ASSERT_TRUE(check::holds(dir.path, files)) << limit;
    }
}

// A run of cardtools, and the most memory it held at once.
struct Measured {
    int status = -1;            // the exit status; 128 + N for death by signal N
    std::string out, err;
    long peak_kib = 0;          // its largest resident set
};

struct Limits {
    uid_t user = 0;              // when not 0 and the tests run as root: run as this user
                                 // (a limit on processes binds no root)
    long processes = 0;          // RLIMIT_NPROC when not 0
    long address_space = 0;      // RLIMIT_AS in bytes when not 0
};

// Runs cardtools with `args` in `dir`, its standard output and error in
// files of a folder of their own.
Measured run_measured(const harness::TempDir& dir, const std::vector<std::string>& args, Limits limits = {})
{
    harness::TempDir texts;
    std::string out = texts / "out", err = texts / "err";
    std::vector<char*> argv = {const_cast<char*>(CARDTOOLS_PATH)};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (o < 0 || e < 0 || ::dup2(o, 1) < 0 || ::dup2(e, 2) < 0 || ::chdir(dir.path.c_str()) != 0)
            ::_exit(126);
        if (limits.user != 0 && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(limits.user) != 0 ||
             ::access(argv[0], X_OK) != 0))
            ::_exit(125);
        if (limits.processes > 0) {
            struct rlimit few = {static_cast<rlim_t>(limits.processes), static_cast<rlim_t>(limits.processes)};
            if (::setrlimit(RLIMIT_NPROC, &few) != 0)
                ::_exit(125);
        }
        if (limits.address_space > 0) {
            struct rlimit room = {static_cast<rlim_t>(limits.address_space),
                                  static_cast<rlim_t>(limits.address_space)};
            if (::setrlimit(RLIMIT_AS, &room) != 0)
                ::_exit(125);
        }
        ::alarm(300);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    while (::wait4(pid, &status, 0, &usage) < 0)
        if (errno != EINTR)
            throw std::runtime_error("wait4 failed");
    Measured m;
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    Bytes o = fixture::read_file(out), e = fixture::read_file(err);
    m.out.assign(o.begin(), o.end());
    m.err.assign(e.begin(), e.end());
    m.peak_kib = usage.ru_maxrss;
    return m;
}

// The threads that user `uid` runs now, all processes together: a limit
// on processes counts them.
long threads_of(uid_t uid)
{
    const std::string wanted = "\t" + std::to_string(uid) + "\t";
    long threads = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        std::ifstream status(e.path() / "status");
        std::string line;
        bool theirs = false;
        while (std::getline(status, line)) {
            if (line.starts_with("Uid:"))
                theirs = line.find(wanted) != std::string::npos;
            if (theirs && line.starts_with("Threads:"))
                threads += std::atol(line.c_str() + 8);
        }
    }
    return threads;
}

// Under a limit on processes (ulimit -u) that lets only a few of the 50
// workers asked for start, cardtools works with the ones that did: every
// library is exported whole, with status 0, and nothing is said. It is
// never aborted. The limit binds no root, so a run of the tests as root
// makes it as a user of its own, which no other process is (not nobody,
// whom other tests run as at the same time: their threads would count).
TEST(Hostile, CardtoolsUnderALimitOnProcesses)
{
    fixture::Library lib = fixture::three_graphics();
    harness::TempDir dir;
    std::vector<std::string> args = {"export", "-q", "-j", "50", "-o", "out"};
    std::vector<std::string> want;
    for (int i = 0; i < 50; ++i) {
        char base[16];
        std::snprintf(base, sizeof base, "L%02d", i);
        fixture::write_library(dir / base, lib);
        args.push_back(base);
        for (const char* name : {"HEART", "MY_DOG", "Star_"})
            want.push_back(std::string("out/") + base + "/" + name + ".png");
    }
    std::filesystem::permissions(dir.path, std::filesystem::perms::all);
    const uid_t user = ::geteuid() == 0 ? static_cast<uid_t>(2000000000u + static_cast<unsigned>(::getpid())) : ::geteuid();
    Measured m = run_measured(dir, args, {.user = user, .processes = threads_of(user) + 4});
    if (m.status == 125 || m.status == 126) {
        if (harness::in_ci())
            FAIL() << "the run could not be made as an ordinary user under the limit (can it reach the build?)";
        GTEST_SKIP() << "the run could not be made as an ordinary user under the limit (can it reach the build?)";
    }
    EXPECT_EQ(m.status, 0) << m.err;
    EXPECT_EQ(m.err, "");
    EXPECT_EQ(m.out, "");
    std::vector<std::string> made;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "out"))
        if (e.is_regular_file()) {
            made.push_back(std::filesystem::relative(e.path(), dir.path).generic_string());
            Bytes png = fixture::read_file(e.path().string());
            EXPECT_TRUE(png.size() > 8 && png[1] == 'P' && png[2] == 'N' && png[3] == 'G') << made.back();
        }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, want);
}

// Under a limit on address space, 1024 workers asked for: the threads
// whose stacks do not fit are left out, and a library whose work runs out
// of memory is named, with status 1. Whatever the limit, the run is never
// aborted, and no empty or temporary file stays. (The sanitizers' runtime
// cannot start under such a limit: a build with them passes this over.)
TEST(Hostile, CardtoolsUnderALimitOnAddressSpace)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than any limit tried here";
#else
    fixture::Library lib = fixture::three_graphics();
    for (long mib : {40L, 60L, 70L, 100L, 150L}) {
        SCOPED_TRACE(std::to_string(mib) + " MiB");
        harness::TempDir dir;
        std::vector<std::string> args = {"export", "-q", "-j", "1024", "-o", "out"};
        for (int i = 0; i < 50; ++i) {
            char base[16];
            std::snprintf(base, sizeof base, "L%02d", i);
            fixture::write_library(dir / base, lib);
            args.push_back(base);
        }
        Measured m = run_measured(dir, args, {.address_space = mib << 20});
        ASSERT_TRUE(m.status == 0 || m.status == 1) << m.status << " " << m.err;
        std::size_t made = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "out"))
            if (e.is_regular_file()) {
                ++made;
                std::string name = e.path().filename().string();
                EXPECT_NE(name[0], '.') << name;
                EXPECT_GT(std::filesystem::file_size(e.path()), 8u) << name;
            }
        if (m.status == 0) {
            EXPECT_EQ(m.err, "");
            EXPECT_EQ(made, 150u);
        } else {
            std::size_t lines = 0;
            for (std::size_t at = 0; at < m.err.size(); at = m.err.find('\n', at) + 1, ++lines) {
                std::string line = m.err.substr(at, m.err.find('\n', at) - at);
                EXPECT_TRUE(line.ends_with(": out of memory") || line.ends_with(": cannot compress the picture"))
                    << line;
            }
            EXPECT_GT(lines, 0u);
        }
    }
#endif
}

// A file of 3 GiB (sparse: it takes no disk) costs cardtools no more
// memory than a small one: a picture that only shares the data file's
// extension, in a folder beside a library, is passed over by list and
// check; a library followed by a tail of 3 GiB is checked. The bound is
// generous (whole, such a file took over 3 GiB); the memory a run takes
// is measured in bench/.
TEST(Hostile, CardtoolsOnAFileOfThreeGigabytes)
{
    constexpr long bound_kib = 256L << 10;
    constexpr off_t three_gib = off_t{3} << 30;
    fixture::Library lib = fixture::three_graphics();
    {
        harness::TempDir dir;
        std::filesystem::create_directories(dir / "c");
        fixture::write_library(dir / "c/SMALL", lib);
        Bytes picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        fixture::write_file(dir / "c/PHOTO.png", picture);
        ASSERT_EQ(::truncate((dir / "c/PHOTO.png").c_str(), three_gib), 0);
        Measured listed = run_measured(dir, {"list", "c"});
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_EQ(listed.err, "");
        EXPECT_EQ(listed.out.substr(0, listed.out.find('\n') + 1), "c/SMALL.png: 3 graphics, resolutions l m h\n");
        EXPECT_LT(listed.peak_kib, bound_kib) << "list";
        Measured checked = run_measured(dir, {"check", "-q", "c"});
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out, "c/SMALL.png: ok\n");
        EXPECT_EQ(checked.err, "");
        EXPECT_LT(checked.peak_kib, bound_kib) << "check";
    }
    {
        harness::TempDir dir;
        fixture::write_library(dir / "TAIL", lib);
        ASSERT_EQ(::truncate((dir / "TAIL.png").c_str(), three_gib), 0);
        Measured checked = run_measured(dir, {"check", "-q", "TAIL"});
        EXPECT_EQ(checked.status, 0) << checked.err;
        EXPECT_EQ(checked.out, "TAIL.png: ok\n");
        EXPECT_EQ(checked.err, "");
        EXPECT_LT(checked.peak_kib, bound_kib) << "check of a library with a tail";
    }
}

}  // namespace
