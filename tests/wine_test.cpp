// The Windows programs (cardlux.exe, cardback.exe), run under Wine on the
// same inputs as the programs of this build, each in a fresh directory of
// its own. Every file either build writes must be the same byte for byte,
// and so must standard output: the Windows programs keep "\n" as the line
// end. Where Windows names behave otherwise (letter case, device names),
// the cases below spell out the names each build must choose.
//
// One Wine prefix serves the whole run: it is made in a temporary
// directory at the start and removed at the end. Without Wine or without
// the Windows programs the run is skipped (status 77), and fails under
// CI=true.
#include "fixture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <pty.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using fixture::Bytes;
using Files = std::map<std::string, Bytes>;

namespace {

const std::string windows_dir = WINDOWS_DIR;
const std::string wine = WINE_PATH;

struct Call {
    std::string program;  // "cardlux" or "cardback"
    std::vector<std::string> args;
};

struct Outcome {
    std::vector<harness::RunResult> runs;  // one per call, in order
    Files files;                           // the directory afterwards
};

using Prepare = std::function<void(const harness::TempDir&)>;

harness::RunResult run_linux(const std::string& dir, const Call& call)
{
    return harness::run(dir, call.program == "cardlux" ? CARDLUX_PATH : CARDBACK_PATH, call.args);
}

harness::RunResult run_windows(const std::string& dir, const Call& call)
{
    std::vector<std::string> args = {windows_dir + "/" + call.program + ".exe"};
    args.insert(args.end(), call.args.begin(), call.args.end());
    harness::RunResult r = harness::run(dir, wine, args);
    EXPECT_EQ(r.err, "") << "nothing goes to standard error";
    return r;
}

// The calls, one after another in one fresh directory made by `setup`.
Outcome run_calls(const Prepare& setup, const std::vector<Call>& calls, bool windows)
{
    harness::TempDir dir;
    setup(dir);
    Outcome o;
    for (const Call& c : calls)
        o.runs.push_back(windows ? run_windows(dir.path, c) : run_linux(dir.path, c));
    o.files = harness::entries(dir.path);
    return o;
}

std::string show(const std::vector<std::string>& args)
{
    std::string text;
    for (const std::string& a : args)
        text += " '" + a + "'";
    return text;
}

// Both builds, the same calls on the same files: the same statuses, the
// same standard output byte for byte, the same files. Returns the Linux
// outcome for further checks.
Outcome expect_same(const Prepare& setup, const std::vector<Call>& calls)
{
    Outcome lin = run_calls(setup, calls, false);
    Outcome win = run_calls(setup, calls, true);
    // Now and then, on a loaded machine, Wine ends a run with a status and
    // neither standard output nor standard error, where the program always
    // prints its banner first: the program never spoke, so Wine lost the
    // run. Such a run is made once more, in a fresh directory, and said so;
    // a second loss fails as any difference does.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const harness::RunResult& w = win.runs[i];
        if (w.out.empty() && w.err.empty() && !lin.runs[i].out.empty()) {
            std::fprintf(stderr, "note: under Wine, %s%s ended with status %d and no output; the calls are run again\n",
                         calls[i].program.c_str(), show(calls[i].args).c_str(), w.status);
            win = run_calls(setup, calls, true);
            break;
        }
    }
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i].program + show(calls[i].args));
        EXPECT_EQ(win.runs[i].status, lin.runs[i].status);
        EXPECT_EQ(win.runs[i].out, lin.runs[i].out);
        EXPECT_EQ(win.runs[i].out.find("\r\n"), std::string::npos) << "line ends stay \"\\n\"";
    }
    EXPECT_EQ(win.files.size(), lin.files.size());
    for (const auto& [name, content] : lin.files) {
        auto w = win.files.find(name);
        if (w == win.files.end())
            ADD_FAILURE() << "the Windows build did not write " << name;
        else
            EXPECT_TRUE(w->second == content) << name << " differs";
    }
    for (const auto& entry : win.files)
        EXPECT_EQ(lin.files.count(entry.first), 1u) << "only the Windows build wrote " << entry.first;
    return lin;
}

Prepare library(const fixture::Library& lib, const std::string& base = "B")
{
    return [lib, base](const harness::TempDir& dir) { fixture::write_library(dir / base, lib); };
}

void copy_sample(const harness::TempDir& dir)
{
    for (const char* ext : {".png", ".pnm"})
        fixture::write_file(dir / (std::string("SAMPLE") + ext),
                            fixture::read_file(std::string(SAMPLE_BASE) + ext));
}

fixture::Library named(const std::vector<std::string>& names, std::uint8_t flags = 7)
{
    std::vector<fixture::Graphic> graphics;
    for (std::size_t i = 0; i < names.size(); ++i)
        graphics.push_back(fixture::make_graphic(names[i], static_cast<unsigned>(i) + 7));
    return fixture::make_library(graphics, flags);
}

// G000 to G199.
std::string graphic_name(unsigned n)
{
    char text[32];
    std::snprintf(text, sizeof text, "G%03u", n);
    return text;
}

std::string progress(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& n : names)
        text += "\r            \r" + n;
    return text;
}

// The text before the first progress line: the banner.
std::string banner_of(const std::string& out) { return out.substr(0, out.find('\r')); }

TEST(WineSample, TheSampleLibraryAtEveryResolutionAndAsAnOldLibrary)
{
    // One directory for all four runs: the second and third resolutions
    // number their files, as the names are taken by then.
    Outcome lin = expect_same(copy_sample, {{"cardlux", {"SAMPLE", "L"}},
                                            {"cardlux", {"SAMPLE", "m"}},
                                            {"cardlux", {"SAMPLE", "High"}},
                                            {"cardback", {"SAMPLE"}}});
    for (const harness::RunResult& r : lin.runs)
        EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(lin.files.size(), 2u + 3 * 7 + 2);
}

TEST(WineFixture, LibrariesAtLowMediumAndHigh)
{
    std::vector<Call> calls = {{"cardlux", {"B", "L"}}, {"cardlux", {"B", "M"}},
                               {"cardlux", {"B", "H"}}, {"cardback", {"B"}}};
    expect_same(library(fixture::three_graphics()), calls);

    // 200 graphics: the resolution index lies beyond the first 64 KiB.
    std::vector<std::string> names;
    for (unsigned i = 0; i < 200; ++i)
        names.push_back(graphic_name(i));
    Outcome lin = expect_same(library(named(names)), calls);
    EXPECT_EQ(lin.files.size(), 2u + 3 * 200 + 2);

    // An old names file is replaced.
    expect_same(
        [](const harness::TempDir& dir) {
            fixture::write_library(dir / "B", fixture::three_graphics());
            fixture::write_file(dir / "GRB.nam", harness::bytes("an old names file"));
        },
        {{"cardback", {"B"}}});

    fixture::Library high_first = fixture::three_graphics();
    high_first.high_first = true;
    expect_same(library(high_first), {{"cardlux", {"B", "M"}}});
}

TEST(WineNames, DuplicateNamesAndTakenNames)
{
    auto setup = [](const harness::TempDir& dir) {
        fixture::write_library(dir / "B", named({"DUP", "DUP", "DUP", "A B", "A_B", "A!B", "GONE"}));
        fixture::write_file(dir / "DUP01.img", harness::bytes("old"));
        std::filesystem::create_directory(dir / "A_B.img");
        std::filesystem::create_symlink("nowhere", dir / "GONE.img");
    };
    Outcome lin = expect_same(setup, {{"cardlux", {"B", "L"}}});
    EXPECT_EQ(lin.runs[0].out.substr(banner_of(lin.runs[0].out).size()),
              progress({"DUP.img", "DUP02.img", "DUP03.img", "A_B01.img", "A_B02.img", "A_B03.img",
                        "GONE01.img"}));
}

TEST(WineNames, TheHundredthDuplicateIsRefused)
{
    Outcome lin = expect_same(library(named(std::vector<std::string>(101, "D"), 1)),
                              {{"cardlux", {"B", "L"}}});
    EXPECT_EQ(lin.runs[0].status, 1);
    EXPECT_EQ(lin.files.size(), 2u + 100);
}

// A graphic whose name each build gives its own output name.
struct Named {
    std::string graphic, on_linux, on_windows;
};

// Converts a library of `cases` at L on both builds; each Windows file must
// hold what the Linux build wrote under its own name, and the progress
// lines must name the Windows files.
void expect_renamed(const std::vector<Named>& cases, const Prepare& extra = {})
{
    std::vector<std::string> names;
    for (const Named& c : cases)
        names.push_back(c.graphic);
    auto setup = [&](const harness::TempDir& dir) {
        fixture::write_library(dir / "B", named(names));
        if (extra)
            extra(dir);
    };
    Outcome lin = run_calls(setup, {{"cardlux", {"B", "L"}}}, false);
    Outcome win = run_calls(setup, {{"cardlux", {"B", "L"}}}, true);
    Files before;
    {
        harness::TempDir dir;
        setup(dir);
        before = harness::entries(dir.path);
    }
    std::vector<std::string> linux_names, windows_names;
    Files expected_windows = before;
    for (const Named& c : cases) {
        linux_names.push_back(c.on_linux);
        windows_names.push_back(c.on_windows);
        ASSERT_EQ(lin.files.count(c.on_linux), 1u) << c.on_linux;
        expected_windows[c.on_windows] = lin.files[c.on_linux];
    }
    const std::string banner = banner_of(lin.runs[0].out);
    EXPECT_EQ(lin.runs[0].status, 0);
    EXPECT_EQ(lin.runs[0].out, banner + progress(linux_names));
    EXPECT_EQ(win.runs[0].status, 0);
    EXPECT_EQ(win.runs[0].out, banner + progress(windows_names));
    EXPECT_EQ(win.files.size(), expected_windows.size());
    for (const auto& [name, content] : expected_windows) {
        auto w = win.files.find(name);
        if (w == win.files.end())
            ADD_FAILURE() << "the Windows build did not write " << name;
        else
            EXPECT_TRUE(w->second == content) << name << " differs";
    }
}

TEST(WineNames, DeviceNamesCountAsTaken)
{
    expect_renamed({
        {"CON", "CON.img", "CON01.img"},
        {"con", "con.img", "con02.img"},  // con01.img is CON01.img on Windows
        {"aux", "aux.img", "aux01.img"},
        {"Nul", "Nul.img", "Nul01.img"},
        {"PRN", "PRN.img", "PRN01.img"},
        {"COM1", "COM1.img", "COM101.img"},
        {"com9", "com9.img", "com901.img"},
        {"LPT1", "LPT1.img", "LPT101.img"},
        {"lpt9", "lpt9.img", "lpt901.img"},
        {"CON", "CON01.img", "CON03.img"},
        {"CON ", "CON02.img", "CON04.img"},  // trailing spaces are padding
        // Not device names.
        {"COM0", "COM0.img", "COM0.img"},
        {"LPT0", "LPT0.img", "LPT0.img"},
        {"COM10", "COM10.img", "COM10.img"},
        {"NULL", "NULL.img", "NULL.img"},
        {"CONX", "CONX.img", "CONX.img"},
        {"CO", "CO.img", "CO.img"},
    });
}

TEST(WineNames, NamesDifferingOnlyInCaseCollide)
{
    auto old_file = [](const harness::TempDir& dir) {
        fixture::write_file(dir / "my_dog.img", harness::bytes("old"));
    };
    expect_renamed(
        {
            {"HEART", "HEART.img", "HEART.img"},
            {"Heart", "Heart.img", "Heart01.img"},
            {"heart", "heart.img", "heart02.img"},
            {"MY DOG", "MY_DOG.img", "MY_DOG01.img"},  // my_dog.img is there
            {"My Dog", "My_Dog.img", "My_Dog02.img"},
        },
        old_file);
}

TEST(WineNames, LibraryAndOldLibraryNamesInAnyCase)
{
    fixture::Library lib = fixture::three_graphics();
    // Windows finds lib.png under LIB; the Linux build finds nothing.
    {
        harness::TempDir lin_dir, win_dir;
        fixture::write_library(lin_dir / "LIB", lib);
        fixture::write_library(win_dir / "lib", lib);
        auto l = run_linux(lin_dir.path, {"cardlux", {"LIB", "H"}});
        auto w = run_windows(win_dir.path, {"cardlux", {"LIB", "H"}});
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(w.status, 0);
        EXPECT_EQ(w.out, l.out);
        Files expected = harness::entries(lin_dir.path);
        expected.erase("LIB.png");
        expected.erase("LIB.pnm");
        expected["lib.png"] = fixture::data_file(lib);
        expected["lib.pnm"] = fixture::names_file(lib);
        EXPECT_EQ(harness::entries(win_dir.path), expected);
    }
    // An old data file grb.dat is GRB.dat on Windows: cardback stops, as
    // the Linux build does where GRB.dat itself is there.
    {
        harness::TempDir lin_dir, win_dir;
        fixture::write_library(lin_dir / "B", lib);
        fixture::write_file(lin_dir / "GRB.dat", harness::bytes("old"));
        fixture::write_library(win_dir / "B", lib);
        fixture::write_file(win_dir / "grb.dat", harness::bytes("old"));
        Files before = harness::entries(win_dir.path);
        auto l = run_linux(lin_dir.path, {"cardback", {"B"}});
        auto w = run_windows(win_dir.path, {"cardback", {"B"}});
        EXPECT_EQ(l.status, 1);
        EXPECT_EQ(w.status, 1);
        EXPECT_EQ(w.out, l.out);
        EXPECT_EQ(harness::entries(win_dir.path), before);
    }
    // An old names file grb.nam is replaced, whatever the case of its name.
    {
        harness::TempDir dir;
        fixture::write_library(dir / "B", lib);
        fixture::write_file(dir / "grb.nam", harness::bytes("old"));
        auto w = run_windows(dir.path, {"cardback", {"B"}});
        EXPECT_EQ(w.status, 0) << w.out;
        Files after = harness::entries(dir.path);
        std::size_t names_files = after.count("grb.nam") + after.count("GRB.nam");
        EXPECT_EQ(names_files, 1u);
        Bytes names = after.count("grb.nam") ? after["grb.nam"] : after["GRB.nam"];
        EXPECT_TRUE(names == fixture::names_file(lib));
        EXPECT_EQ(after.size(), 4u) << "no temporary file stays";
    }
}

TEST(WineNames, ADeviceNameIsNoLibrary)
{
    // Files of these names can exist on Linux, never on Windows: the
    // Windows build finds no library and opens no device. (Wine has no
    // console here, so only NUL would open if it were tried.)
    for (const char* base : {"CON", "aux", "Com1", "CON ", "NUL  ", "nul.x", "lpt1"}) {
        SCOPED_TRACE(base);
        harness::TempDir lin_dir, win_dir;
        fixture::write_library(win_dir / base, fixture::three_graphics());
        Files before = harness::entries(win_dir.path);
        for (const char* program : {"cardlux", "cardback"}) {
            Call call = {program, {base}};
            if (call.program == "cardlux")
                call.args.push_back("L");
            auto l = run_linux(lin_dir.path, call);
            auto w = run_windows(win_dir.path, call);
            EXPECT_EQ(w.status, 1);
            EXPECT_EQ(w.out, l.out) << "as where no library is";
            EXPECT_NE(w.out.find("Could not open"), std::string::npos) << w.out;
        }
        EXPECT_EQ(harness::entries(win_dir.path), before);
    }
}

TEST(WineNames, ANamesFileThatRunsOut)
{
    fixture::Library lib = named({"ONE", "TWO", "THREE", "FOUR"});
    Bytes names = fixture::names_file(lib);
    for (std::size_t keep : {std::size_t{0}, std::size_t{16}, std::size_t{24}, std::size_t{40}}) {
        SCOPED_TRACE(keep);
        auto setup = [&](const harness::TempDir& dir) {
            fixture::write_library(dir / "B", lib);
            fixture::write_file(dir / "B.pnm", Bytes(names.begin(), names.begin() + static_cast<long>(keep)));
        };
        expect_same(setup, {{"cardlux", {"B", "M"}}, {"cardback", {"B"}}});
    }
}

TEST(WineMessages, EveryFailureAsOnLinux)
{
    fixture::Library good = fixture::three_graphics();
    auto with_header = [&](std::size_t at, std::uint8_t value) {
        fixture::Library lib = good;
        lib.header[at] = value;
        return library(lib);
    };
    auto nothing = [](const harness::TempDir&) {};
    struct Case {
        const char* what;
        Prepare setup;
        std::vector<Call> calls;
    } cases[] = {
        {"usage", library(good),
         {{"cardlux", {}}, {"cardlux", {"B"}}, {"cardlux", {"B", "x"}}, {"cardlux", {"B", ""}},
          {"cardlux", {"B", "H", "x"}}, {"cardback", {}}, {"cardback", {"B", "H"}}}},
        {"no library", nothing, {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"no names file",
         [&](const harness::TempDir& dir) { fixture::write_file(dir / "B.png", fixture::data_file(good)); },
         {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"a .pog",
         [&](const harness::TempDir& dir) {
             fixture::Library bad = good;
             bad.header[2] = 1;
             fixture::write_file(dir / "B.pog", fixture::data_file(bad));
             fixture::write_file(dir / "B.pnm", fixture::names_file(bad));
         },
         {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"low resolution only", with_header(3, 1), {{"cardlux", {"B", "M"}}, {"cardlux", {"B", "h"}}}},
        {"no high resolution", with_header(3, 3), {{"cardlux", {"B", "H"}}}},
        {"wrong file type", with_header(2, 1), {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"too many graphics", with_header(8, 201), {{"cardlux", {"B", "H"}}, {"cardback", {"B"}}}},
        {"flags above 7", with_header(3, 8), {{"cardlux", {"B", "L"}}}},
        {"data file is a directory",
         [&](const harness::TempDir& dir) {
             fixture::write_library(dir / "B", good);
             std::filesystem::remove(dir / "B.png");
             std::filesystem::create_directory(dir / "B.png");
         },
         {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"names file is a directory",
         [&](const harness::TempDir& dir) {
             fixture::write_library(dir / "B", good);
             std::filesystem::remove(dir / "B.pnm");
             std::filesystem::create_directory(dir / "B.pnm");
         },
         {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"data file cut short",
         [&](const harness::TempDir& dir) {
             fixture::write_library(dir / "B", good);
             Bytes data = fixture::data_file(good);
             data.resize(data.size() - 100);
             fixture::write_file(dir / "B.png", data);
         },
         {{"cardlux", {"B", "H"}}}},
        {"records cut short",
         [&](const harness::TempDir& dir) {
             fixture::write_library(dir / "B", good);
             Bytes data = fixture::data_file(good);
             data.resize(10 + 572 + 100);
             fixture::write_file(dir / "B.png", data);
         },
         {{"cardlux", {"B", "L"}}, {"cardback", {"B"}}}},
        {"old data file exists",
         [&](const harness::TempDir& dir) {
             fixture::write_library(dir / "B", good);
             fixture::write_file(dir / "GRB.dat", harness::bytes("old"));
         },
         {{"cardback", {"B"}}}},
        {"old data file cannot be created",
         [&](const harness::TempDir& dir) {
             std::filesystem::create_directory(dir / "sub");
             fixture::write_library(dir / "sub/B", good);
         },
         {{"cardback", {"sub/B"}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome lin = expect_same(c.setup, c.calls);
        for (const harness::RunResult& r : lin.runs)
            EXPECT_EQ(r.status, 1) << r.out;
    }
}

TEST(WineMessages, AFifoIsNotRead)
{
    // Outside the table: reading the directory's files would wait on the
    // FIFO.
    for (const char* fifo : {"B.png", "B.pnm"}) {
        SCOPED_TRACE(fifo);
        for (Call call : {Call{"cardlux", {"B", "L"}}, Call{"cardback", {"B"}}}) {
            SCOPED_TRACE(call.program);
            harness::RunResult runs[2];
            for (bool windows : {false, true}) {
                harness::TempDir dir;
                fixture::write_library(dir / "B", fixture::three_graphics());
                std::filesystem::remove(dir / fifo);
                if (::mkfifo((dir / fifo).c_str(), 0644) != 0)
                    throw std::runtime_error("mkfifo failed");
                runs[windows] = windows ? run_windows(dir.path, call) : run_linux(dir.path, call);
                EXPECT_EQ(std::filesystem::exists(dir / "GRB.dat"), false);
            }
            EXPECT_EQ(runs[0].status, 1);
            EXPECT_EQ(runs[1].status, 1);
            EXPECT_EQ(runs[1].out, runs[0].out);
        }
    }
}

// Started by a Windows parent with standard handles missing (bit n of
// `mask`: handle n is none), the Windows programs put the null device in
// their place, as the Linux build does for a closed descriptor: no output
// file becomes standard output, and no standard descriptor stays closed.
TEST(WineShell, MissingStandardHandles)
{
    for (unsigned mask : {2u, 7u, 1u}) {
        for (Call call : {Call{"cardlux", {"B", "M"}}, Call{"cardback", {"B"}}}) {
            SCOPED_TRACE(call.program + " with mask " + std::to_string(mask));
            harness::TempDir lin_dir, win_dir;
            for (const harness::TempDir* dir : {&lin_dir, &win_dir}) {
                fixture::write_library(*dir / "B", fixture::three_graphics());
                fixture::write_file(*dir / "GRB.nam", harness::bytes("earlier names"));
            }
            auto l = harness::run(lin_dir.path, call.program == "cardlux" ? CARDLUX_PATH : CARDBACK_PATH, call.args,
                                  {.closed_fds = mask});
            std::vector<std::string> args = {WINE_LAUNCH_PATH, std::to_string(mask),
                                              windows_dir + "/" + call.program + ".exe"};
            args.insert(args.end(), call.args.begin(), call.args.end());
            auto w = harness::run(win_dir.path, wine, args);
            EXPECT_EQ(l.status, 0);
            EXPECT_EQ(w.status, 0) << "the texts went where no one reads them, and the run succeeds";
            EXPECT_EQ(w.out, l.out);
            EXPECT_EQ(w.err, "");
            EXPECT_EQ(harness::entries(win_dir.path), harness::entries(lin_dir.path));
        }
    }
}

// cardtools, the Linux build or the Windows one under Wine, run in `dir`
// through the shell; with `failing_writes`, under `ulimit -f 0`, where
// every write to a file fails. SIGXFSZ is ignored there, as the Linux
// build ignores it itself, so that the failed write is reported and the
// run goes on; the Wine server, started before, is under no limit.
harness::RunResult run_cardtools(const std::string& dir, const std::vector<std::string>& args, bool windows,
                                 bool failing_writes = false)
{
    std::string script = failing_writes ? "trap '' XFSZ; ulimit -f 0; exec \"$0\" \"$@\"" : "exec \"$0\" \"$@\"";
    std::vector<std::string> command = {"-c", script};
    if (windows) {
        command.push_back(wine);
        command.push_back(windows_dir + "/cardtools.exe");
    } else {
        command.push_back(CARDTOOLS_PATH);
    }
    command.insert(command.end(), args.begin(), args.end());
    return harness::run(dir, "/bin/sh", command);
}

// Names past the 260 characters of MAX_PATH: a file that cannot be
// written whole is removed, and so is the temporary file of --overwrite,
// whose rename puts the whole file in place when it can. Both builds leave
// the same files, and no other.
TEST(WineLongPaths, NoFileIsLeftBehind)
{
    fixture::Library lib = fixture::three_graphics();
    const std::string base(120, 'L'), out(140, 'o');
    const std::string folder = out + "/" + base;
    struct Case {
        const char* what;
        bool overwrite, failing;
    } cases[] = {
        {"a failing write", false, true},
        {"a failing write, --overwrite", true, true},
        {"--overwrite", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"export", "-q", "-j", "1", "-o", out, base};
        if (c.overwrite)
            args.insert(args.begin() + 1, "--overwrite");
        Files made[2];
        for (bool windows : {false, true}) {
            SCOPED_TRACE(windows ? "Windows" : "Linux");
            harness::TempDir dir;
            ASSERT_GT((dir / folder).size() + std::string("/HEART.png").size(), 260u);
            fixture::write_library(dir / base, lib);
            std::filesystem::create_directories(dir / folder);
            if (c.overwrite)
                fixture::write_file(dir / (folder + "/HEART.png"), harness::bytes("mine"));
            harness::RunResult r = run_cardtools(dir.path, args, windows, c.failing);
            EXPECT_EQ(r.status, c.failing ? 1 : 0) << r.err;
            made[windows] = harness::entries(dir / folder);
            Files top = harness::entries(dir.path);
            EXPECT_EQ(top.size(), 3u) << "the library and the output folder, nothing else";
        }
        if (c.failing) {
            Files want;
            if (c.overwrite)
                want["HEART.png"] = harness::bytes("mine");
            EXPECT_EQ(harness::differences(want, made[0]), "");
        } else {
            EXPECT_EQ(made[0].size(), 3u);
        }
        EXPECT_EQ(harness::differences(made[0], made[1]), "");
    }
}

// cardtools.exe: an argument that begins with "/" is a path, not an
// option, and an output folder that is a device is named as one.
TEST(WineCardtools, PathsThatBeginWithASlashAndDevicesAsTheOutputFolder)
{
    harness::TempDir dir;
    fixture::write_library(dir / "HEARTS", fixture::three_graphics());
    std::string absolute = dir / "HEARTS";
    harness::RunResult lin = run_cardtools(dir.path, {"list", absolute}, false);
    harness::RunResult win = run_cardtools(dir.path, {"list", absolute}, true);
    EXPECT_EQ(lin.status, 0);
    EXPECT_EQ(lin.out.substr(0, absolute.size() + 6), absolute + ".png: ");
    EXPECT_EQ(win.status, lin.status) << win.err;
    EXPECT_EQ(win.out, lin.out);
    struct Case {
        std::string out, err;
    } cases[] = {
        {"CON", "cardtools: CON: a device, not a folder\n"},
        {"nul", "cardtools: nul: a device, not a folder\n"},
        {"sub\\CON", "cardtools: sub\\CON: CON is a device, not a folder\n"},
        {"sub/aux.png/x", "cardtools: sub/aux.png/x: aux.png is a device, not a folder\n"},
    };
    for (const Case& c : cases) {
        for (const char* command : {"export", "sheet"}) {
            SCOPED_TRACE(std::string(command) + " -o " + c.out);
            harness::RunResult r = run_cardtools(dir.path, {command, "-q", "-o", c.out, "HEARTS"}, true);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
        }
    }
    EXPECT_EQ(harness::entries(dir.path).size(), 2u) << "nothing was written";
}

// A path beyond ASCII: the Windows build reads it in the ANSI code page,
// but its JSON and its sheet's title are UTF-8, the same bytes as the
// Linux build's.
TEST(WineCardtools, JsonAndSheetsOfAPathBeyondAscii)
{
    fixture::Library lib = fixture::make_library({fixture::make_graphic("HEART", 1)}, 1);
    harness::RunResult json[2];
    Files sheets[2];
    for (bool windows : {false, true}) {
        SCOPED_TRACE(windows ? "Windows" : "Linux");
        harness::TempDir dir;
        std::filesystem::create_directories(dir / "c");
        fixture::write_library(dir / "c/caf\xc3\xa9", lib);
        json[windows] = run_cardtools(dir.path, {"list", "--json", "c"}, windows);
        EXPECT_EQ(json[windows].status, 0) << json[windows].err;
        harness::RunResult sheet = run_cardtools(dir.path, {"sheet", "-q", "-o", "s", "c"}, windows);
        EXPECT_EQ(sheet.status, 0) << sheet.err;
        sheets[windows] = harness::entries(dir / "s");
    }
    EXPECT_NE(json[0].out.find("\"path\": \"c/caf\xc3\xa9.png\",\n"), std::string::npos) << json[0].out;
    EXPECT_EQ(json[1].out, json[0].out);
    EXPECT_EQ(sheets[0].size(), 1u);
    EXPECT_EQ(harness::differences(sheets[0], sheets[1]), "");
}

// True once `pid` has ended; it is left to be waited for.
bool ended(pid_t pid)
{
    siginfo_t info = {};
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 || info.si_pid != 0;
}

// cardback.exe run in a terminal (Wine gives it a console there) and
// stopped by Ctrl-C while it copies a names file of 1 GiB (sparse): the
// temporary copy, made beside the old names file whatever separator its
// name has, is removed, and the status is the one Windows gives a program
// that Ctrl-C ends (STATUS_CONTROL_C_EXIT, of which the exit status keeps
// the low byte). The old data file, finished, and an old names file stay.
TEST(WineSignals, CtrlCWhileTheNamesFileIsCopied)
{
    fixture::Library lib = fixture::three_graphics();
    Bytes old_data;
    for (const fixture::Graphic& g : lib.graphics)
        old_data.insert(old_data.end(), g.low.begin(), g.low.end());
    struct Case {
        std::string argument, folder, data, names;  // folder: where the library and the old library are
        bool earlier;                               // an old names file is there
    } cases[] = {
        {"B", "", "GRB.dat", "GRB.nam", false},
        {"B", "", "GRB.dat", "GRB.nam", true},
        {"GR\\B", "GR", "B.dat", "B.nam", false},
        {"GR/B", "GR", "B.dat", "B.nam", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument + (c.earlier ? ", an old names file there" : ""));
        harness::TempDir dir;
        std::string folder = c.folder.empty() ? dir.path : dir / c.folder;
        std::filesystem::create_directories(folder);
        fixture::write_library(folder + "/B", lib);
        ASSERT_EQ(::truncate((folder + "/B.pnm").c_str(), 1L << 30), 0);
        if (c.earlier)
            fixture::write_file(folder + "/" + c.names, harness::bytes("earlier names"));
        Files expected;
        expected["B.png"] = fixture::data_file(lib);
        expected[c.data] = old_data;
        if (c.earlier)
            expected[c.names] = harness::bytes("earlier names");

        int master = -1;
        pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (::chdir(dir.path.c_str()) != 0)
                ::_exit(127);
            std::string program = windows_dir + "/cardback.exe";
            ::execl(wine.c_str(), wine.c_str(), program.c_str(), c.argument.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        // What the console shows is read as it comes, so that nothing
        // waits on it; the temporary copy is waited for until it has
        // passed its first megabyte.
        std::string temporary, misplaced;
        bool running = true;
        for (int i = 0; i < 60000 && temporary.empty() && running; ++i) {
            char buf[4096];
            while (::read(master, buf, sizeof buf) > 0) {
            }
            for (const std::string& place : {folder, dir.path})
                for (const auto& e : std::filesystem::directory_iterator(place)) {
                    std::string name = e.path().filename().string();
                    std::error_code ec;
                    if (name[0] != '~' || std::filesystem::file_size(e.path(), ec) <= (1u << 20))
                        continue;
                    (place == folder ? temporary : misplaced) = name;
                }
            if (!misplaced.empty())
                break;
            running = !ended(pid);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(misplaced, "") << "the temporary copy is made in the current directory, not beside "
                                 << c.names;
        EXPECT_NE(temporary, "") << "no temporary copy was seen";
        if (!temporary.empty()) {
            EXPECT_EQ(::write(master, "\x03", 1), 1);
        } else {
            ::kill(pid, SIGKILL);
        }
        for (int i = 0; i < 30000; ++i) {
            char buf[4096];
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (ended(pid))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(pid, SIGKILL);  // only if it still runs
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(master);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == (0xC000013Au & 0xFF)) << std::hex << status;
        Files after;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().filename() != "B.pnm")
                after[e.path().filename().string()] = fixture::read_file(e.path().string());
        EXPECT_EQ(harness::differences(expected, after), "");
        if (!c.folder.empty()) {
            EXPECT_EQ(harness::entries(dir.path).size(), 1u) << "only the folder " << c.folder << " is there";
        }
    }
}

bool executable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The text a console shows, without its escape sequences and blanks (the
// console of Wine draws a blank as a move of the cursor).
std::string shown_letters(const std::string& screen)
{
    std::string out;
    for (std::size_t i = 0; i < screen.size(); ++i) {
        if (screen[i] == '\x1b') {
            while (i + 1 < screen.size() && !(std::isalpha(static_cast<unsigned char>(screen[i + 1])) != 0))
                ++i;
            ++i;
        } else if (static_cast<unsigned char>(screen[i]) > ' ') {
            out += screen[i];
        }
    }
    return out;
}

// cardtools.exe given a library and no command, in a console of its own
// (Wine gives a program run in a terminal one, which no shell shares), as
// Explorer starts it for a library dropped on it: it exports the library
// into a folder beside it, says where, and waits for a key before its
// window closes. Started from a shell, or with no console, it waits for
// nothing (the table of cardtools_tests runs it so, through wine_cardtools).
TEST(WineDropped, WithAConsoleOfItsOwnItWaitsForAKey)
{
    std::string program = windows_dir + "/cardtools.exe";
    ASSERT_TRUE(executable(program)) << program;
    harness::TempDir dir;
    fixture::Library lib = fixture::three_graphics();
    fixture::write_library(dir / "PARTY", lib);
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(dir.path.c_str()) != 0)
            ::_exit(127);
        ::execl(wine.c_str(), wine.c_str(), program.c_str(), "PARTY.png", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string screen;
    auto read_screen = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
            screen.append(buf, static_cast<std::size_t>(n));
    };
    const std::string prompt = "Pressakeytoclosethiswindow.";
    for (int i = 0; i < 60000 && shown_letters(screen).find(prompt) == std::string::npos && !ended(pid); ++i) {
        read_screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::string letters = shown_letters(screen);
    EXPECT_NE(letters.find("Thepicturesarein\"PARTYpictures\"."), std::string::npos) << letters;
    EXPECT_NE(letters.find(prompt), std::string::npos) << letters;
    // It waits: still there a while after the prompt, gone after a key.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    read_screen();
    EXPECT_FALSE(ended(pid)) << "it did not wait for a key";
    EXPECT_EQ(::write(master, "x", 1), 1);
    for (int i = 0; i < 30000 && !ended(pid); ++i) {
        read_screen();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);  // only if it still runs
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << std::hex << status;
    for (const char* name : {"HEART", "MY_DOG", "Star_"})
        EXPECT_TRUE(std::filesystem::is_regular_file(dir / (std::string("PARTY pictures/PARTY/") + name + ".png")))
            << name;
}

// The Wine prefix of this run, in a temporary directory.
struct WinePrefix {
    std::string path;
    // wineserver, which stands beside wine.
    static std::string server()
    {
        std::string dir = std::filesystem::path(wine).parent_path().string();
        std::string beside = dir + "/wineserver";
        return ::access(beside.c_str(), X_OK) == 0 ? "'" + beside + "'" : std::string("wineserver");
    }
    WinePrefix()
    {
        std::string base = std::filesystem::temp_directory_path().string() + "/cardwine.XXXXXX";
        if (::mkdtemp(base.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path = base;
        ::setenv("WINEPREFIX", path.c_str(), 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No offer to install Mono or Gecko, no window.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=", 1);
        ::unsetenv("DISPLAY");
        // The server is kept running between the programs' runs, which
        // start faster so.
        if (std::system((server() + " -p >/dev/null 2>&1").c_str()) != 0)
            throw std::runtime_error("wineserver failed");
        std::string boot = "'" + wine + "' wineboot -i >/dev/null 2>&1";
        if (std::system(boot.c_str()) != 0)
            throw std::runtime_error("wineboot failed");
    }
    ~WinePrefix()
    {
        if (std::system((server() + " -k >/dev/null 2>&1").c_str()) != 0)
            std::fprintf(stderr, "wineserver -k failed\n");
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Both builds are started here directly, never through a wrapper.
    ::unsetenv("CARD_PROGRAM_WRAPPER");
    std::string missing;
    if (!executable(wine))
        missing = "Wine (Debian's wine and wine64)";
    else if (!executable(windows_dir + "/cardlux.exe") || !executable(windows_dir + "/cardback.exe"))
        missing = "the Windows programs in " + windows_dir + " (Debian's g++-mingw-w64-x86-64)";
    if (!missing.empty()) {
        const char* ci = std::getenv("CI");
        bool in_ci = ci != nullptr && std::string(ci) == "true";
        std::printf("%s: %s is missing\n", in_ci ? "FAILED" : "SKIPPED", missing.c_str());
        return in_ci ? 1 : 77;
    }
    WinePrefix prefix;
    return RUN_ALL_TESTS();
}
