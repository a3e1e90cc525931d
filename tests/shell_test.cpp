// Both programs in the situations an ordinary shell produces: a reader
// that leaves early, a file-size limit, closed standard descriptors,
// links and FIFOs where the programs look, the longest names the file
// system takes, and a write that fails half-way.
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using fixture::Bytes;
using harness::Files;
using programs::Program;
using programs::run;

namespace {

// A library of `count` graphics named G0, G1, ... and the IMG files a
// whole cardlux run at `letter` writes for it.
fixture::Library many_graphics(unsigned count)
{
    std::vector<fixture::Graphic> graphics;
    for (unsigned i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "G%u", i);
        graphics.push_back(fixture::make_graphic(name, i));
    }
    return fixture::make_library(graphics);
}

Files img_files(const fixture::Library& lib, char letter)
{
    Files files;
    for (std::size_t i = 0; i < lib.graphics.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "G%zu.img", i);
        files[name] = expected::img_file(programs::bitmap(lib.graphics[i], letter), letter);
    }
    return files;
}

// A reader that has gone: every write to standard output fails. The
// progress lines of 200 graphics are more than one buffer of standard
// output, so the first failed write comes between a file's creation and
// its contents. The files are the product: all are written whole, and the
// run fails because its texts could not be delivered.
TEST(Shell, AReaderThatLeavesEarlyLosesNoFile)
{
    fixture::Library lib = many_graphics(200);
    for (char letter : {'L', 'H'}) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardlux, dir, {"GRAPHICS", std::string(1, letter)}, {.stdout_reader_gone = true});
        EXPECT_EQ(r.status, 1) << letter;
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, img_files(lib, letter)))) << letter;
    }
    harness::TempDir dir;
    fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
    Files files = harness::entries(dir.path);
    auto r = run(programs::cardback, dir, {"GRAPHICS"}, {.stdout_reader_gone = true});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(programs::cardback))));
}

// Standard output on a device that takes nothing: the files are whole
// and the status says the texts were lost.
TEST(Shell, OutputThatCannotBeDeliveredIsAFailureOfEitherProgram)
{
    for (const Program* p : programs::both) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
        Files files = harness::entries(dir.path);
        auto r = run(*p, dir, p->args("GRAPHICS", 'M'), {.stdout_file = "/dev/full"});
        EXPECT_EQ(r.status, 1) << p->name;
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(*p, 'M')))) << p->name;
    }
}

// Under `ulimit -f`, as a shell starts the programs (SIGXFSZ at its
// default): the write fails, the message comes after the banner and the
// incomplete file is removed; nothing else is left behind.
TEST(Shell, AFileSizeLimitTakesTheReportedPath)
{
    fixture::Library lib = fixture::three_graphics();
    struct Case {
        const Program* program;
        char letter;
        long limit;
        const char* message;
    } cases[] = {
        {&programs::cardlux, 'L', 100, "\nCould not write HEART.img\n"},
        {&programs::cardlux, 'M', 2000, "\nCould not write HEART.img\n"},
        {&programs::cardlux, 'H', 9000, "\nCould not write HEART.img\n"},
        {&programs::cardlux, 'H', 0, "\nCould not write HEART.img\n"},
        {&programs::cardlux, 'H', 16, "\nCould not write HEART.img\n"},
        {&programs::cardlux, 'H', 5000, "\nCould not write HEART.img\n"},
        {&programs::cardback, 0, 572 * 2 + 100, "\nCould not write GRAPHICS.dat\n"},
        {&programs::cardback, 0, 572 + 10, "\nCould not write GRAPHICS.dat\n"},
        {&programs::cardback, 0, 0, "\nCould not write GRAPHICS.dat\n"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        Files files = harness::entries(dir.path);
        auto r = run(*c.program, dir, c.program->args("GRAPHICS", c.letter), {.file_size_limit = c.limit});
        std::string progress = c.program->converts_to_img ? expected::progress("HEART.img") : "";
        EXPECT_EQ(r.out, c.program->banner + progress + c.message) << c.program->name << " " << c.limit;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, files)) << c.program->name << " " << c.limit;
    }
    {
        // Low-resolution files fit where high ones do not.
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardlux, dir, {"GRAPHICS", "L"}, {.file_size_limit = 1000});
        EXPECT_EQ(r.out, programs::three_success(programs::cardlux));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(programs::cardlux))));
    }
    {
        // The names do not fit: the old names file stays as it was and the
        // temporary copy is gone.
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", fixture::data_file(fixture::make_library({})));
        fixture::write_file(dir / "GRAPHICS.pnm", Bytes(100, 'N'));
        fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier"));
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {"GRAPHICS"}, {.file_size_limit = 50});
        EXPECT_EQ(r.out, expected::cardback_banner + "\nCould not write GRAPHICS.nam\n");
        EXPECT_EQ(r.status, 1);
        files["GRAPHICS.dat"] = {};
        EXPECT_TRUE(check::holds(dir.path, files));
    }
}

// A failed write leaves no partial file to block the next run: once the
// limit is lifted, the same command succeeds with the same names.
TEST(Shell, AFailedWriteLeavesNothingInTheNextRunsWay)
{
    for (const Program* p : programs::both) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
        Files files = harness::entries(dir.path);
        auto r = run(*p, dir, p->args("GRAPHICS", 'H'), {.file_size_limit = 700});
        EXPECT_EQ(r.status, 1) << p->name;
        EXPECT_TRUE(check::holds(dir.path, files)) << p->name;
        r = run(*p, dir, p->args("GRAPHICS", 'H'));
        EXPECT_EQ(r.out, programs::three_success(*p)) << p->name;
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(*p, 'H')))) << p->name;
    }
}

// Started with `>&-` or `<&- >&- 2>&-`: no file the programs open may
// become standard output, so every file is whole and nothing else is
// written; the texts go to the null device and the run succeeds.
TEST(Shell, ClosedStandardDescriptors)
{
    for (const Program* p : programs::both) {
        for (unsigned closed : {2u, 7u, 1u}) {
            harness::TempDir dir;
            fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
            fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names"));
            Files files = harness::entries(dir.path);
            auto r = harness::run(dir.path, p->path, p->args("GRAPHICS", 'M'), {.closed_fds = closed});
            EXPECT_EQ(r.status, 0) << p->name << " closed " << closed;
            EXPECT_EQ(r.out, closed & 2 ? "" : programs::three_success(*p));
            EXPECT_EQ(r.err, "");
            EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(*p, 'M'))))
                << p->name << " closed " << closed;
        }
    }
}

// A child blocked opening a FIFO for writing, as a writer waits for its
// reader. It stays blocked until something opens the FIFO for reading.
struct WaitingWriter {
    pid_t pid = -1;
    std::string fifo;

    explicit WaitingWriter(const std::string& path) : fifo(path)
    {
        if (::mkfifo(path.c_str(), 0666) != 0)
            throw std::runtime_error("mkfifo failed");
        pid = ::fork();
        if (pid == 0) {
            ::alarm(60);
            int fd = ::open(path.c_str(), O_WRONLY);
            ::_exit(fd >= 0 ? 0 : 1);
        }
        // Wait until the child sits in its open call (the system call
        // number leads /proc/<pid>/syscall: 2 is open, 257 openat).
        for (int i = 0; i < 2000; ++i) {
            std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
            std::string number;
            if (f >> number && (number == "2" || number == "257"))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    bool still_waiting() const
    {
        int status;
        return ::waitpid(pid, &status, WNOHANG) == 0;
    }

    ~WaitingWriter()
    {
        // Release the writer, and end it if it does not go.
        int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        int status;
        for (int i = 0; i < 1000 && ::waitpid(pid, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        if (fd >= 0)
            ::close(fd);
    }
};

// A link at a candidate name to a FIFO whose writer waits: the name is
// taken by the exclusive create alone, and nothing opens the FIFO.
TEST(Shell, ALinkToAFifoAtACandidateNameIsNeverOpened)
{
    fixture::Library lib = fixture::three_graphics();
    {
        harness::TempDir dir, elsewhere;
        WaitingWriter writer(elsewhere / "fifo");
        ASSERT_TRUE(writer.still_waiting());
        ASSERT_EQ(::symlink(writer.fifo.c_str(), (dir / "HEART.img").c_str()), 0);
        fixture::write_library(dir / "GRAPHICS", lib);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardlux, dir, {"GRAPHICS", "L"});
        EXPECT_EQ(r.out, expected::cardlux_banner + expected::progress("HEART01.img") +
                             expected::progress("MY_DOG.img") + expected::progress("Star_.img"));
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(writer.still_waiting()) << "the FIFO was opened for reading";
        Files outputs = programs::three_outputs(programs::cardlux);
        outputs["HEART01.img"] = outputs["HEART.img"];
        outputs.erase("HEART.img");
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, outputs)));
    }
    {
        harness::TempDir dir, elsewhere;
        WaitingWriter writer(elsewhere / "fifo");
        ASSERT_EQ(::symlink(writer.fifo.c_str(), (dir / "GRAPHICS.dat").c_str()), 0);
        fixture::write_library(dir / "GRAPHICS", lib);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {"GRAPHICS"});
        EXPECT_EQ(r.out, expected::cardback_banner + "GRAPHICS.dat already exists, move the file and try again!");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(writer.still_waiting()) << "the FIFO was opened for reading";
        EXPECT_TRUE(check::holds(dir.path, files));
    }
}

// Something other than a regular file where an input is looked for: a
// FIFO with no writer (never waited on), a device reached through a link,
// a directory. Each counts as a name that cannot be opened; with nothing
// else there, the message is the one for a missing file.
TEST(Shell, InputsThatAreNotRegularFilesCountAsMissing)
{
    struct Kind {
        const char* what;
        void (*make)(const std::string& path);
    } kinds[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0); }},
        {"a link to /dev/null", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0); }},
        {"a link to /dev/zero", [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); }},
        {"a directory", [](const std::string& path) { ASSERT_TRUE(std::filesystem::create_directory(path)); }},
    };
    fixture::Library lib = fixture::three_graphics();
    for (const Program* p : programs::both) {
        for (const Kind& k : kinds) {
            for (const char* input : {"GRAPHICS.png", "GRAPHICS.pnm", "GRAPHICS.PNG", "GRAPHICS.pog"}) {
                harness::TempDir dir;
                bool data = input[11] != 'm';
                if (data)
                    fixture::write_file(dir / "GRAPHICS.pnm", fixture::names_file(lib));
                else
                    fixture::write_file(dir / "GRAPHICS.png", fixture::data_file(lib));
                k.make(dir / input);
                Files before = harness::entries(dir.path);
                // A program that waited on the FIFO would wait for ever.
                auto r = run(*p, dir, p->args("GRAPHICS", 'H'), {.seconds = 10});
                EXPECT_EQ(r.out, p->banner + (data ? "Could not open GRAPHICS.png or GRAPHICS.pog !\n"
                                                   : "Could not open GRAPHICS.pnm\n"))
                    << p->name << ": " << k.what << " as " << input;
                EXPECT_EQ(r.status, 1);
                EXPECT_TRUE(check::holds(dir.path, before)) << p->name << ": " << k.what << " as " << input;
            }
        }
    }
}

// What is not a regular file is passed over, and the search goes on: the
// upper-case name, then the .pog. The data file that is finally taken
// holds a header of the wrong type, so that the message names it; a names
// file taken in the end gives a whole run.
TEST(Shell, TheSearchGoesOnPastWhatIsNotARegularFile)
{
    fixture::Library lib = fixture::three_graphics();
    fixture::Library wrong = lib;
    wrong.header[2] = 1;
    struct Case {
        std::vector<const char*> directories, fifos;
        std::vector<const char*> data, names;  // regular files
        std::string message;                   // empty: a whole run
    } cases[] = {
        {{"GRAPHICS.png"}, {}, {"GRAPHICS.pog"}, {"GRAPHICS.pnm"}, "Wrong file type:  GRAPHICS.pog\n"},
        {{}, {"GRAPHICS.png"}, {"GRAPHICS.pog"}, {"GRAPHICS.pnm"}, "Wrong file type:  GRAPHICS.pog\n"},
        {{"GRAPHICS.png"}, {}, {"GRAPHICS.PNG", "GRAPHICS.pog"}, {"GRAPHICS.pnm"}, "Wrong file type:  GRAPHICS.PNG\n"},
        {{"GRAPHICS.png", "GRAPHICS.PNG"}, {}, {"GRAPHICS.pog"}, {"GRAPHICS.pnm"}, "Wrong file type:  GRAPHICS.pog\n"},
        {{"GRAPHICS.pog"}, {"GRAPHICS.png"}, {"GRAPHICS.POG"}, {"GRAPHICS.pnm"}, "Wrong file type:  GRAPHICS.POG\n"},
        {{"GRAPHICS.png"}, {}, {}, {"GRAPHICS.pnm"}, "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
        {{}, {"GRAPHICS.png", "GRAPHICS.pog"}, {}, {"GRAPHICS.pnm"}, "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
        {{"GRAPHICS.png", "GRAPHICS.pog"}, {"GRAPHICS.PNG", "GRAPHICS.POG"}, {}, {"GRAPHICS.pnm"},
         "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
        // The names file, after a data file that is whole.
        {{"GRAPHICS.pnm"}, {}, {"GRAPHICS.png"}, {"GRAPHICS.PNM"}, ""},
        {{}, {"GRAPHICS.pnm"}, {"GRAPHICS.png"}, {"GRAPHICS.PNM"}, ""},
        {{"GRAPHICS.pnm"}, {}, {"GRAPHICS.png"}, {}, "Could not open GRAPHICS.pnm\n"},
        {{"GRAPHICS.pnm"}, {"GRAPHICS.PNM"}, {"GRAPHICS.png"}, {}, "Could not open GRAPHICS.pnm\n"},
    };
    for (const Program* p : programs::both) {
        for (const Case& c : cases) {
            harness::TempDir dir;
            bool whole = c.message.empty();
            for (const char* name : c.data)
                fixture::write_file(dir / name, fixture::data_file(whole ? lib : wrong));
            for (const char* name : c.names)
                fixture::write_file(dir / name, fixture::names_file(lib));
            for (const char* name : c.directories)
                ASSERT_TRUE(std::filesystem::create_directory(dir / name));
            for (const char* name : c.fifos)
                ASSERT_EQ(::mkfifo((dir / name).c_str(), 0666), 0);
            Files files = harness::entries(dir.path);
            std::string trace = std::string(p->name) + " " + (c.data.empty() ? "-" : c.data[0]) + " " +
                                (c.names.empty() ? "-" : c.names[0]);
            auto r = run(*p, dir, p->args("GRAPHICS", 'M'), {.seconds = 10});
            if (whole) {
                EXPECT_EQ(r.out, programs::three_success(*p)) << trace;
                EXPECT_EQ(r.status, 0) << trace;
                files = programs::with(files, programs::three_outputs(*p, 'M'));
            } else {
                EXPECT_EQ(r.out, p->banner + c.message) << trace;
                EXPECT_EQ(r.status, 1) << trace;
                // The header is tested after the old data file is made.
                if (!p->converts_to_img && c.message.starts_with("Wrong"))
                    files["GRAPHICS.dat"] = {};
            }
            EXPECT_TRUE(check::holds(dir.path, files)) << trace;
        }
    }
}

// A regular file whose reads the system fails (the process's own memory
// at address 0, through a link to /proc/self/mem): reported as unreadable,
// never as the end of the file or as the wrong file type.
TEST(Shell, AReadTheSystemFailsIsReportedAsSuch)
{
    fixture::Library lib = fixture::three_graphics();
    struct Case {
        const Program* program;
        char letter;
        const char* failing;
        Files outputs;
    } cases[] = {
        {&programs::cardlux, 'L', "GRAPHICS.png", {}},
        {&programs::cardlux, 'M', "GRAPHICS.png", {}},
        {&programs::cardlux, 'H', "GRAPHICS.png", {}},
        {&programs::cardlux, 'L', "GRAPHICS.pnm", {}},
        {&programs::cardlux, 'H', "GRAPHICS.pnm", {}},
        // The old data file exists before the header is read.
        {&programs::cardback, 0, "GRAPHICS.png", {{"GRAPHICS.dat", {}}}},
        {&programs::cardback, 0, "GRAPHICS.pnm", {{"GRAPHICS.dat", programs::old_data(lib)}}},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        std::filesystem::remove(dir / c.failing);
        ASSERT_EQ(::symlink("/proc/self/mem", (dir / c.failing).c_str()), 0);
        Files files = harness::entries(dir.path);
        auto r = run(*c.program, dir, c.program->args("GRAPHICS", c.letter));
        EXPECT_EQ(r.out, c.program->banner + "\nCould not read " + c.failing + "\n")
            << c.program->name << " " << c.letter << " " << c.failing;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, c.outputs))) << c.program->name << " " << c.failing;
    }
}

// The names file is looked for under the base name the data file was
// found under, never under the other one.
TEST(Shell, TheNamesFileBelongsToTheDataFilesBaseName)
{
    fixture::Library lib = fixture::three_graphics();
    Bytes mine = fixture::names_file(lib), other(48, 'X');
    {
        harness::TempDir dir;
        fixture::write_file(dir / "graphics.png", fixture::data_file(lib));
        fixture::write_file(dir / "graphics.pnm", mine);
        fixture::write_file(dir / "GRaphics.pnm", other);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {"graphics"});
        EXPECT_EQ(r.out, expected::cardback_banner + "GRaphics.dat and GRaphics.nam have been created\n");
        EXPECT_EQ(r.status, 0);
        files["GRaphics.dat"] = programs::old_data(lib);
        files["GRaphics.nam"] = mine;
        EXPECT_TRUE(check::holds(dir.path, files));
    }
    {
        // With the data file under the name as typed, a names file under
        // the altered name alone is none, and the message names the one
        // looked for.
        harness::TempDir dir;
        fixture::write_file(dir / "graphics.png", fixture::data_file(lib));
        fixture::write_file(dir / "GRaphics.pnm", other);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {"graphics"});
        EXPECT_EQ(r.out, expected::cardback_banner + "Could not open graphics.pnm\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, files));
    }
    {
        // And the other way round: data under the altered name, names under
        // the name as typed only.
        harness::TempDir dir;
        fixture::write_file(dir / "GRaphics.png", fixture::data_file(lib));
        fixture::write_file(dir / "graphics.pnm", other);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {"graphics"});
        EXPECT_EQ(r.out, expected::cardback_banner + "Could not open GRaphics.pnm\n");
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, files));
    }
}

// cardback at the longest names the file system takes: an argument whose
// .nam is exactly that long, and a few shorter ones.
TEST(Shell, TheLongestNamesTheFileSystemTakes)
{
    fixture::Library lib = fixture::three_graphics();
    harness::TempDir probe;
    long name_max = ::pathconf(probe.path.c_str(), _PC_NAME_MAX);
    ASSERT_GT(name_max, 20);
    for (long shorter : {0L, 1L, 3L, 6L, 7L, 10L}) {
        std::string argument = "GR" + std::string(static_cast<std::size_t>(name_max - 4 - 2 - shorter), 'x');
        harness::TempDir dir;
        fixture::write_library(dir / argument, lib);
        Files files = harness::entries(dir.path);
        auto r = run(programs::cardback, dir, {argument});
        EXPECT_EQ(r.out, expected::cardback_banner + argument + ".dat and " + argument + ".nam have been created\n")
            << argument.size() + 4 << " bytes";
        EXPECT_EQ(r.status, 0);
        files[argument + ".dat"] = programs::old_data(lib);
        files[argument + ".nam"] = fixture::names_file(lib);
        EXPECT_TRUE(check::holds(dir.path, files)) << argument.size() + 4 << " bytes";
    }
}

// Every created file has the mode a new file gets under the umask.
TEST(Shell, CreatedFilesHaveTheUsualModes)
{
    for (int mask : {022, 077, 0, 027}) {
        for (const Program* p : programs::both) {
            harness::TempDir dir;
            fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
            auto r = run(*p, dir, p->args("GRAPHICS", 'H'), {.umask = mask});
            ASSERT_EQ(r.status, 0);
            for (const auto& [name, bytes] : programs::three_outputs(*p, 'H')) {
                struct stat st;
                ASSERT_EQ(::stat((dir / name).c_str(), &st), 0) << name;
                EXPECT_EQ(st.st_mode & 07777, 0666u & ~static_cast<unsigned>(mask))
                    << p->name << " " << name << " under umask " << std::oct << mask;
            }
        }
    }
}

}  // namespace
