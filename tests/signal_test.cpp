// Both programs ended from outside while their output waits: in a
// terminal whose output is stopped, and on a pipe that is full. Whatever
// ends them (the terminal's interrupt and quit keys, its hang-up, kill),
// no file they had not finished may stay, every file they had finished
// must, and the wait status must show death by that signal.
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using fixture::Bytes;
using harness::Files;

namespace {

const fixture::Library& two_hundred()
{
    static const fixture::Library lib = [] {
        std::vector<fixture::Graphic> graphics;
        for (unsigned i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "G%03u", i);
            graphics.push_back(fixture::make_graphic(name, i));
        }
        return fixture::make_library(graphics);
    }();
    return lib;
}

// The IMG file cardlux writes at H for graphic i of two_hundred().
std::string img_name(std::size_t i)
{
    char name[32];
    std::snprintf(name, sizeof name, "G%03zu.img", i);
    return name;
}

Bytes img_of(std::size_t i) { return expected::img_file(two_hundred().graphics[i].high, 'H'); }

const char* signal_name(int signal)
{
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    case SIGQUIT:
        return "SIGQUIT";
    }
    return "another signal";
}

struct Started {
    pid_t pid = -1;
};

// Starts `program` in `dir` with standard output on `out` (and, when
// `terminal`, as the leader of a session whose controlling terminal `out`
// is, so that its keys and its hang-up reach the program). Every
// signal at its default but `ignored`, no core file.
Started start(const std::string& dir, const std::string& program, const std::vector<std::string>& args, int out,
              bool terminal, long file_size_limit = 64L << 20, int ignored = 0, const char* fault = nullptr)
{
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        if (terminal && (::setsid() < 0 || ::ioctl(out, TIOCSCTTY, 0) != 0))
            ::_exit(126);
        int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out, 1);
        for (int fd = 3; fd < 1024; ++fd)
            ::close(fd);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ})
            std::signal(s, SIG_DFL);
        if (ignored != 0)
            std::signal(ignored, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        struct rlimit no_core = {0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        struct rlimit size = {static_cast<rlim_t>(file_size_limit), static_cast<rlim_t>(file_size_limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        if (::chdir(dir.c_str()) != 0)
            ::_exit(127);
        if (fault != nullptr)
            harness::preload_fault(CARD_FAULT_SHIM, fault);
        ::alarm(120);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return {pid};
}

// True once `pid` waits in a write to its standard output (the system
// call number and first argument lead /proc/<pid>/syscall), and stays
// there; false when it ended or never got there.
bool waits_on_standard_output(pid_t pid)
{
    int seen = 0;
    for (int i = 0; i < 10000 && seen < 20; ++i) {
        std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
        std::string number, fd;
        if (f >> number >> fd && number == "1" && fd == "0x1")
            ++seen;
        else
            seen = 0;
        siginfo_t info = {};
        if (seen == 0 && (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
                          info.si_pid != 0))
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return seen >= 20;
}

// Waits for `pid` and tells whether `signal` ended it.
testing::AssertionResult ended_by(pid_t pid, int signal)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return testing::AssertionFailure() << "waitpid failed";
    if (WIFSIGNALED(status) && WTERMSIG(status) == signal)
        return testing::AssertionSuccess();
    if (WIFSIGNALED(status))
        return testing::AssertionFailure() << "ended by signal " << WTERMSIG(status) << ", not by "
                                           << signal_name(signal);
    return testing::AssertionFailure() << "exited with status " << WEXITSTATUS(status) << ", not by "
                                       << signal_name(signal);
}

// The IMG files in `dir` (the library's files left out), and how many of
// them are empty.
Files images(const std::string& dir, std::size_t& empty)
{
    Files all = harness::entries(dir), found;
    empty = 0;
    for (const auto& [name, bytes] : all)
        if (name.ends_with(".img")) {
            found[name] = bytes;
            empty += bytes.empty();
        }
    return found;
}

// Passes when `dir` holds the library and IMG files of graphics 0, 1, ...
// up to some count, each whole, and nothing else.
testing::AssertionResult whole_images_only(const std::string& dir, const Files& library)
{
    std::size_t empty;
    Files found = images(dir, empty);
    Files want = library;
    for (std::size_t i = 0; i < found.size(); ++i)
        want[img_name(i)] = img_of(i);
    std::string d = harness::differences(want, harness::entries(dir));
    if (d.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << d;
}

// A pipe whose buffer is full: the next write to it waits.
struct FullPipe {
    int read_end = -1, write_end = -1;
    FullPipe()
    {
        int fds[2];
        if (::pipe(fds) != 0)
            throw std::runtime_error("pipe failed");
        read_end = fds[0];
        write_end = fds[1];
        int flags = ::fcntl(write_end, F_GETFL);
        ::fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
        char block[4096] = {};
        while (::write(write_end, block, sizeof block) > 0) {
        }
        while (::write(write_end, block, 1) > 0) {
        }
        ::fcntl(write_end, F_SETFL, flags);
    }
    ~FullPipe()
    {
        ::close(read_end);
        if (write_end >= 0)
            ::close(write_end);
    }
};

constexpr int all_four[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// cardlux at H on 200 graphics in a terminal. Once the banner is out, the
// terminal's output is stopped (as by Ctrl-S): the next progress line
// waits, with its IMG file made and still empty. Then the run is ended by
// the interrupt key, the quit key, the terminal's hang-up, or kill. So
// that the run cannot end first, however slowly this test is scheduled,
// the write of the first IMG file is held (by the preloaded fault
// library) until the output is stopped: the run then waits on the
// progress line of the first or the second graphic.
TEST(Signals, ATerminalWhoseOutputIsStopped)
{
    struct Case {
        int signal;
        const char* how;
    } cases[] = {
        {SIGINT, "the interrupt key"}, {SIGQUIT, "the quit key"}, {SIGHUP, "the terminal's hang-up"},
        {SIGTERM, "kill"},             {SIGINT, "kill"},          {SIGHUP, "kill"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(signal_name(c.signal)) + " by " + c.how);
        // Should the run end before its output is stopped all the same,
        // it is tried again.
        bool tried = false;
        for (int attempt = 0; attempt < 5 && !tried; ++attempt) {
            harness::TempDir dir, gate;
            std::string go = gate / "go";
            std::string hold = "hold:G000.img:" + go;
            fixture::write_library(dir / "LIB", two_hundred());
            Files library = harness::entries(dir.path);
            int master, slave;
            ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
            struct termios mode;
            ASSERT_EQ(::tcgetattr(slave, &mode), 0);
            mode.c_oflag &= ~static_cast<tcflag_t>(OPOST);  // the texts come through as written
            ASSERT_EQ(::tcsetattr(slave, TCSANOW, &mode), 0);
            Started child = start(dir.path, CARDLUX_PATH, {"LIB", "H"}, slave, true, 64L << 20, 0, hold.c_str());
            std::string seen;
            const std::string& banner = expected::cardlux_banner;
            while (seen.size() < banner.size()) {
                char buf[4096];
                ssize_t n = ::read(master, buf, sizeof buf);
                if (n <= 0)
                    break;
                seen.append(buf, static_cast<std::size_t>(n));
            }
            ASSERT_EQ(::tcflow(slave, TCOOFF), 0);
            fixture::write_file(go, {});
            ASSERT_EQ(seen.substr(0, banner.size()), banner);
            if (!waits_on_standard_output(child.pid)) {
                ::kill(child.pid, SIGKILL);
                ::waitpid(child.pid, nullptr, 0);
                ::close(master);
                ::close(slave);
                continue;
            }
            tried = true;
            std::size_t empty;
            Files before = images(dir.path, empty);
            EXPECT_EQ(empty, 1u) << "the file of the waiting progress line is made, and empty";
            EXPECT_GE(before.size(), 1u);
            if (std::string(c.how) == "the interrupt key")
                ASSERT_EQ(::write(master, "\x03", 1), 1);
            else if (std::string(c.how) == "the quit key")
                ASSERT_EQ(::write(master, "\x1c", 1), 1);
            else if (std::string(c.how) == "the terminal's hang-up")
                ::close(master);
            else
                ::kill(child.pid, c.signal);
            EXPECT_TRUE(ended_by(child.pid, c.signal));
            EXPECT_TRUE(whole_images_only(dir.path, library));
            Files after = images(dir.path, empty);
            EXPECT_EQ(after.size() + 1, before.size()) << "only the empty file is gone";
            if (std::string(c.how) != "the terminal's hang-up")
                ::close(master);
            ::close(slave);
        }
        EXPECT_TRUE(tried) << "every run ended before its output could be stopped";
    }
}

// cardlux at H on 200 graphics, its standard output a pipe that is full
// from the start: the texts fill the program's buffer, and the write of
// that buffer waits in the middle of a graphic, after its file is made.
TEST(Signals, APipeThatIsFull)
{
    for (int signal : all_four) {
        SCOPED_TRACE(signal_name(signal));
        harness::TempDir dir;
        fixture::write_library(dir / "LIB", two_hundred());
        Files library = harness::entries(dir.path);
        FullPipe pipe;
        Started child = start(dir.path, CARDLUX_PATH, {"LIB", "H"}, pipe.write_end, false);
        ::close(pipe.write_end);
        pipe.write_end = -1;
        ASSERT_TRUE(waits_on_standard_output(child.pid));
        std::size_t empty;
        Files before = images(dir.path, empty);
        EXPECT_EQ(empty, 1u) << "the file of the waiting graphic is made, and empty";
        EXPECT_GT(before.size(), 1u);
        EXPECT_LT(before.size(), 200u);
        ::kill(child.pid, signal);
        EXPECT_TRUE(ended_by(child.pid, signal));
        EXPECT_TRUE(whole_images_only(dir.path, library));
        EXPECT_EQ(images(dir.path, empty).size() + 1, before.size()) << "only the empty file is gone";
    }
}

// Runs that have made all their files and wait, at their end, to deliver
// their last texts: a signal then leaves every file, the ones a failed
// run leaves on purpose included.
TEST(Signals, FinishedFilesStay)
{
    fixture::Library lib = fixture::three_graphics();
    fixture::Library wrong = lib;
    wrong.header[2] = 1;
    Bytes old_data;
    for (const fixture::Graphic& g : lib.graphics)
        old_data.insert(old_data.end(), g.low.begin(), g.low.end());
    Bytes short_data = fixture::data_file(lib);
    short_data.resize(10 + 572 + 100);
    struct Case {
        const char* what;
        const char* program;
        std::vector<std::string> args;
        Bytes data;
        Files outputs;
    } cases[] = {
        {"a whole cardlux run", CARDLUX_PATH, {"GRAPHICS", "M"}, fixture::data_file(lib),
         {{"HEART.img", expected::img_file(lib.graphics[0].medium, 'M')},
          {"MY_DOG.img", expected::img_file(lib.graphics[1].medium, 'M')},
          {"Star_.img", expected::img_file(lib.graphics[2].medium, 'M')}}},
        {"a whole cardback run", CARDBACK_PATH, {"GRAPHICS"}, fixture::data_file(lib),
         {{"GRAPHICS.dat", old_data}, {"GRAPHICS.nam", fixture::names_file(lib)}}},
        {"a refused header", CARDBACK_PATH, {"GRAPHICS"}, fixture::data_file(wrong), {{"GRAPHICS.dat", {}}}},
        {"a data file cut short", CARDBACK_PATH, {"GRAPHICS"}, short_data,
         {{"GRAPHICS.dat", Bytes(old_data.begin(), old_data.begin() + 572)}}},
    };
    for (const Case& c : cases) {
        for (int signal : all_four) {
            SCOPED_TRACE(std::string(c.what) + ", " + signal_name(signal));
            harness::TempDir dir;
            fixture::write_file(dir / "GRAPHICS.png", c.data);
            fixture::write_file(dir / "GRAPHICS.pnm", fixture::names_file(lib));
            Files files = harness::entries(dir.path);
            FullPipe pipe;
            Started child = start(dir.path, c.program, c.args, pipe.write_end, false);
            ::close(pipe.write_end);
            pipe.write_end = -1;
            ASSERT_TRUE(waits_on_standard_output(child.pid));
            ::kill(child.pid, signal);
            EXPECT_TRUE(ended_by(child.pid, signal));
            for (const auto& [name, bytes] : c.outputs)
                files[name] = bytes;
            std::string d = harness::differences(files, harness::entries(dir.path));
            EXPECT_EQ(d, "");
        }
    }
}

// cardback copying a names file of 3 GiB (sparse, so it costs no disk):
// ended while the copy is under way, it leaves no temporary file, and an
// old names file that was there stays as it was.
TEST(Signals, CardbackStoppedWhileItCopiesTheNamesFile)
{
    fixture::Library lib = fixture::three_graphics();
    Bytes old_data;
    for (const fixture::Graphic& g : lib.graphics)
        old_data.insert(old_data.end(), g.low.begin(), g.low.end());
    for (bool earlier : {false, true}) {
        for (int signal : all_four) {
            SCOPED_TRACE(std::string(signal_name(signal)) + (earlier ? ", an old names file there" : ""));
            harness::TempDir dir;
            fixture::write_library(dir / "GRAPHICS", lib);
            ASSERT_EQ(::truncate((dir / "GRAPHICS.pnm").c_str(), 3L << 30), 0);
            if (earlier)
                fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names"));
            Files files;
            for (const auto& e : std::filesystem::directory_iterator(dir.path))
                if (e.path().filename() != "GRAPHICS.pnm")
                    files[e.path().filename().string()] = fixture::read_file(e.path().string());
            int null = ::open("/dev/null", O_WRONLY);
            Started child = start(dir.path, CARDBACK_PATH, {"GRAPHICS"}, null, false, 4L << 30);
            ::close(null);
            // Wait for the temporary file to grow past its first megabyte.
            std::string temporary;
            for (int i = 0; i < 20000 && temporary.empty(); ++i) {
                for (const auto& e : std::filesystem::directory_iterator(dir.path)) {
                    std::error_code ec;
                    std::string name = e.path().filename().string();
                    if (name[0] == '.' && std::filesystem::file_size(e.path(), ec) > (1u << 20))
                        temporary = name;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_NE(temporary, "") << "no temporary copy seen";
            ::kill(child.pid, signal);
            EXPECT_TRUE(ended_by(child.pid, signal));
            Files after;
            for (const auto& e : std::filesystem::directory_iterator(dir.path))
                if (e.path().filename() != "GRAPHICS.pnm")
                    after[e.path().filename().string()] =
                        e.is_regular_file() ? fixture::read_file(e.path().string()) : harness::bytes("<other>");
            files["GRAPHICS.dat"] = old_data;
            EXPECT_EQ(harness::differences(files, after), "") << temporary << " was the temporary copy";
        }
    }
}

// A signal the program was started with ignored stays ignored, as under
// nohup: the run waits on, and once its output is read it goes on to its
// end, every file whole.
TEST(Signals, ASignalIgnoredAtTheStartStaysIgnored)
{
    harness::TempDir dir;
    fixture::write_library(dir / "LIB", two_hundred());
    Files files = harness::entries(dir.path);
    FullPipe pipe;
    Started child = start(dir.path, CARDLUX_PATH, {"LIB", "H"}, pipe.write_end, false, 64L << 20, SIGHUP);
    ::close(pipe.write_end);
    pipe.write_end = -1;
    ASSERT_TRUE(waits_on_standard_output(child.pid));
    ::kill(child.pid, SIGHUP);
    EXPECT_TRUE(waits_on_standard_output(child.pid)) << "the ignored signal ended the run";
    char buf[65536];
    while (::read(pipe.read_end, buf, sizeof buf) > 0) {
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (std::size_t i = 0; i < 200; ++i)
        files[img_name(i)] = img_of(i);
    EXPECT_EQ(harness::differences(files, harness::entries(dir.path)), "");
}

// The platform's table itself, in a child of this test: files marked by
// hand and cleared, a full table, slots given back by removed files, a
// file whose write failed, a file kept as it stands, and many threads that
// make, write and close files while the signal comes.
TEST(Signals, TheTableOfIncompleteFiles)
{
    harness::TempDir dir;
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(100);
        card::platform_start();
        // A full table refuses one more; its slots come free again.
        int slots[card::incomplete_slots];
        for (int& slot : slots)
            if ((slot = card::mark_incomplete("never made")) < 0)
                ::_exit(99);
        if (card::mark_incomplete("one more") != -1)
            ::_exit(99);
        for (int slot : slots)
            card::clear_incomplete(slot);
        // By hand: "kept" is cleared, "marked" is not.
        fixture::write_file("marked", harness::bytes("m"));
        fixture::write_file("kept", harness::bytes("k"));
        if (card::mark_incomplete("marked") < 0)
            ::_exit(101);
        int kept = card::mark_incomplete("kept");
        if (kept < 0)
            ::_exit(102);
        card::clear_incomplete(kept);
        // A name too long for the table is refused.
        if (card::mark_incomplete(std::string(card::max_path, 'x').c_str()) != -1)
            ::_exit(103);
        // A whole file stays; an open one and a closed temporary go.
        card::CreateStatus status;
        int whole = card::create_new_file("whole", status);
        if (whole < 0 || !card::write_all(whole, "w", 1) || !card::close_output(whole))
            ::_exit(104);
        if (card::create_new_file("open", status) < 0)
            ::_exit(105);
        // Removed files give their slots back: more of them than the
        // table holds, and the next file is still marked.
        for (int i = 0; i < 2 * card::incomplete_slots; ++i) {
            if (card::create_new_file("failed", status) < 0)
                ::_exit(109);
            card::remove_file("failed");
        }
        if (card::create_new_file("open after", status) < 0)
            ::_exit(110);
        // A file whose write failed (past the file-size limit) is not
        // complete when it is closed.
        struct rlimit limit;
        ::getrlimit(RLIMIT_FSIZE, &limit);
        struct rlimit small = {1000, limit.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &small);
        int cut = card::create_new_file("cut short", status);
        static const std::string bytes(2000, 'C');
        if (cut < 0 || card::write_all(cut, bytes.data(), bytes.size()) || !card::close_output(cut))
            ::_exit(112);
        // The slot of such a file, once it is removed, goes to the next
        // file made, without the mark of the failed write: that file is
        // complete when it is closed.
        int failed = card::create_new_file("failed write", status);
        if (failed < 0 || card::write_all(failed, bytes.data(), bytes.size()) || !card::close_output(failed))
            ::_exit(113);
        card::remove_file("failed write");
        ::setrlimit(RLIMIT_FSIZE, &limit);
        int again = card::create_new_file("whole again", status);
        if (again < 0 || !card::write_all(again, "a", 1) || !card::close_output(again))
            ::_exit(114);
        // A file kept as it stands stays, open or not.
        int left = card::create_new_file("left", status);
        if (left < 0)
            ::_exit(111);
        card::keep_output(left);
        char temp[card::max_path];
        int t = card::create_temporary_beside("target", temp);
        if (t < 0 || !card::close_output(t))
            ::_exit(106);
        // Eight threads make files of 4096 bytes; each file is whole or
        // gone once the signal has come. It comes once they have closed
        // 16 files between them, however slowly they are scheduled.
        static std::atomic<int> closed{0};
        for (int n = 0; n < 8; ++n)
            std::thread([n] {
                static const std::string block(4096, 'T');
                for (int i = 0;; ++i) {
                    // Appended, not "t" + a temporary: GCC 12 warns falsely of overlap (-Wrestrict) there at -O2.
                    std::string name = std::string("t").append(std::to_string(n)).append("_").append(std::to_string(i));
                    card::CreateStatus s;
                    int fd = card::create_new_file(name.c_str(), s);
                    if (fd < 0)
                        ::_exit(107);
                    card::write_all(fd, block.data(), 2048);
                    card::write_all(fd, block.data(), 2048);
                    card::close_output(fd);
                    closed.fetch_add(1);
                }
            }).detach();
        while (closed.load() < 16)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ::raise(SIGTERM);
        ::_exit(108);
    }
    EXPECT_TRUE(ended_by(pid, SIGTERM));
    Files left = harness::entries(dir.path);
    EXPECT_EQ(left.count("marked"), 0u);
    EXPECT_EQ(left.count("kept"), 1u);
    EXPECT_EQ(left.count("whole"), 1u);
    EXPECT_EQ(left.count("open"), 0u);
    EXPECT_EQ(left.count("open after"), 0u);
    EXPECT_EQ(left.count("left"), 1u);
    EXPECT_EQ(left.count("cut short"), 0u);
    EXPECT_EQ(left.count("failed write"), 0u);
    EXPECT_EQ(left.count("whole again"), 1u) << "a slot taken again kept the mark of a failed write";
    std::size_t made = 0;
    for (const auto& [name, bytes] : left)
        if (name[0] == 't') {
            ++made;
            EXPECT_EQ(bytes.size(), 4096u) << name;
        } else {
            EXPECT_TRUE(name == "kept" || name == "whole" || name == "left" || name == "whole again")
                << name << " stayed";
        }
    EXPECT_GE(made, 16u);
}

// Every regular file under `dir`, by its path relative to it.
Files files_under(const std::string& dir)
{
    Files all;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            all[std::filesystem::relative(e.path(), dir).generic_string()] = fixture::read_file(e.path().string());
    return all;
}

// cardtools exporting 200 libraries at once (-j 200), every write held as
// on a hung disk or a network share that stopped answering: the preloaded
// fault library holds the write of each graphic's file, and of its
// temporary file under --overwrite. Once all 200 are made, a signal ends
// the run: not one of them stays, and a file that was to be replaced
// stays as it was.
TEST(Signals, CardtoolsWithTwoHundredWritesHeld)
{
    constexpr int libraries = 200;
    fixture::Library lib = fixture::make_library({fixture::make_graphic("MY_DOG", 3)});
    for (bool overwrite : {false, true}) {
        for (int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(std::string(overwrite ? "--overwrite, " : "") + signal_name(signal));
            harness::TempDir dir;
            std::vector<std::string> args = {"export", "-q", "-j", std::to_string(libraries), "-o", "out"};
            if (overwrite)
                args.push_back("--overwrite");
            for (int i = 0; i < libraries; ++i) {
                char base[16];
                std::snprintf(base, sizeof base, "L%03d", i);
                fixture::write_library(dir / base, lib);
                args.push_back(base);
                if (overwrite) {
                    std::filesystem::create_directories(dir / ("out/" + std::string(base)));
                    fixture::write_file(dir / "out/" + base + "/MY_DOG.png", harness::bytes("mine"));
                }
            }
            Files inputs = files_under(dir.path);
            int null = ::open("/dev/null", O_WRONLY);
            // "MY_" is in MY_DOG.png and in its temporary name (".MY_" and
            // six letters), and in no other file of the run.
            Started child = start(dir.path, CARDTOOLS_PATH, args, null, false, 64L << 20, 0, "stall:MY_");
            ::close(null);
            // Wait until every worker has made its file.
            std::size_t held = 0;
            for (int wait = 0; wait < 60000 && held < libraries; ++wait) {
                held = 0;
                std::error_code ec;
                for (auto it = std::filesystem::recursive_directory_iterator(dir / "out", ec);
                     !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
                    held += it->path().filename().string().starts_with(overwrite ? ".MY_" : "MY_");
                if (held < libraries)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            ASSERT_EQ(held, std::size_t{libraries}) << "not every write was begun";
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ::kill(child.pid, signal);
            EXPECT_TRUE(ended_by(child.pid, signal));
            EXPECT_EQ(harness::differences(inputs, files_under(dir.path)), "");
        }
    }
}

// A finished temporary file put where nothing stands: in place when the
// name is free; refused with EEXIST, and what stands there left as it is,
// when a file, a folder or a link (dangling or not) came in the way.
TEST(Signals, AFileIsPlacedOnlyWhereNothingStands)
{
    harness::TempDir dir;
    const std::string at = dir.path + "/";
    fixture::write_file(at + "file", harness::bytes("old"));
    std::filesystem::create_directory(at + "folder");
    std::filesystem::create_symlink("nowhere", at + "dangling");
    std::filesystem::create_symlink("file", at + "link");
    struct Case {
        const char* name;
        bool placed;
    } cases[] = {{"free", true}, {"file", false}, {"folder", false}, {"dangling", false}, {"link", false}};
    for (const Case& c : cases) {
        const std::string path = at + c.name;
        char temp[card::max_path];
        int fd = card::create_temporary_beside(path.c_str(), temp);
        ASSERT_GE(fd, 0) << c.name;
        ASSERT_TRUE(card::write_all(fd, "new", 3) && card::close_output(fd)) << c.name;
        errno = 0;
        bool placed = card::place_new_file(temp, path.c_str());
        EXPECT_EQ(placed, c.placed) << c.name;
        if (!placed) {
            EXPECT_EQ(errno, EEXIST) << c.name;
            card::remove_file(temp);
        }
    }
    Files expected = {{"free", harness::bytes("new")},
                      {"file", harness::bytes("old")},
                      {"folder", harness::bytes("<dir>")},
                      {"dangling", harness::bytes("<link>")},
                      {"link", harness::bytes("<link>")}};
    EXPECT_EQ(harness::differences(expected, harness::entries(dir.path)), "");
    EXPECT_EQ(std::filesystem::read_symlink(at + "dangling"), "nowhere");
    EXPECT_EQ(std::filesystem::read_symlink(at + "link"), "file");
}

}  // namespace
