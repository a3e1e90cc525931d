// Both programs when the system does what a local disk seldom does: fails
// a close or an fsync of an output or a read in the middle of an input, or
// takes fewer bytes than a write offered. The fault is injected by a
// preloaded library (fault_shim.cpp).
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

using fixture::Bytes;
using harness::Files;
using programs::Program;

namespace {

struct Case {
    const Program* program;
    char letter;
    std::string fault;
    std::string out;   // after the banner
    Files outputs;     // the files the run adds
};

void run_cases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
        fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names"));
        Files files = harness::entries(dir.path);
        auto r = programs::run(*c.program, dir, c.program->args("GRAPHICS", c.letter),
                               {.preload = CARD_FAULT_SHIM, .fault = c.fault.c_str()});
        EXPECT_EQ(r.out, c.program->banner + c.out) << c.program->name << " " << c.letter << " " << c.fault;
        EXPECT_EQ(r.status, 1) << c.fault;
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, c.outputs)))
            << c.program->name << " " << c.letter << " " << c.fault;
    }
}

// The IMG files of the first `count` graphics of fixture::three_graphics().
Files first(const Program&, char letter, std::size_t count)
{
    return programs::img_files(fixture::three_graphics(), programs::three_names, letter, count);
}

// A close that fails is a write that failed: the file is removed.
TEST(InjectedFaults, AFailedCloseOfAnOutput)
{
    fixture::Library lib = fixture::three_graphics();
    run_cases({
        {&programs::cardlux, 'L', "close:HEART.img", expected::progress("HEART.img") + "\nCould not write HEART.img\n",
         {}},
        {&programs::cardlux, 'H', "close:MY_DOG.img",
         expected::progress("HEART.img") + expected::progress("MY_DOG.img") + "\nCould not write MY_DOG.img\n",
         first(programs::cardlux, 'H', 1)},
        {&programs::cardback, 0, "close:GRAPHICS.dat", "\nCould not write GRAPHICS.dat\n", {}},
    });
}

// The names copy is made durable before it replaces the old names file;
// when that fails, the old one stays and the copy is gone.
TEST(InjectedFaults, AFailedFlushOfTheNamesCopy)
{
    fixture::Library lib = fixture::three_graphics();
    run_cases({
        {&programs::cardback, 0, "fsync:", "\nCould not write GRAPHICS.nam\n",
         {{"GRAPHICS.dat", programs::old_data(lib)}}},
    });
}

// A read that fails half-way through an input is reported as unreadable,
// not as its end, and what was written before it stays.
TEST(InjectedFaults, AReadThatFailsHalfWay)
{
    fixture::Library lib = fixture::three_graphics();
    Bytes data = fixture::data_file(lib);
    fixture::Layout layout = fixture::layout(lib);
    std::size_t m0 = layout.medium[0].start, h0 = layout.high[0].start, m1 = layout.medium[1].start;
    auto at = [](std::size_t offset) { return "read:GRAPHICS.png:" + std::to_string(offset); };
    const std::string unreadable = "\nCould not read GRAPHICS.png\n";
    run_cases({
        {&programs::cardlux, 'L', at(10 + 572 + 100), expected::progress("HEART.img") + unreadable,
         first(programs::cardlux, 'L', 1)},
        {&programs::cardlux, 'M', at(m0 + 10), unreadable, {}},
        {&programs::cardlux, 'M', at(m1 + 1), expected::progress("HEART.img") + unreadable,
         first(programs::cardlux, 'M', 1)},
        {&programs::cardlux, 'H', at(h0 + 5), unreadable, {}},
        {&programs::cardlux, 'H', at(m1 + 1), expected::progress("HEART.img") + unreadable,
         first(programs::cardlux, 'H', 1)},
        {&programs::cardlux, 'H', at(layout.index + 5), unreadable, {}},
        {&programs::cardlux, 'L', at(5), unreadable, {}},
        // cardback keeps the records it copied, as for a data file that ends.
        {&programs::cardback, 0, at(10 + 572 * 2 + 7), unreadable,
         {{"GRAPHICS.dat", Bytes(data.begin() + 10, data.begin() + 10 + 572 * 2)}}},
        {&programs::cardback, 0, at(3), unreadable, {{"GRAPHICS.dat", {}}}},
        {&programs::cardlux, 'M', "read:GRAPHICS.pnm:20", expected::progress("HEART.img") + "\nCould not read GRAPHICS.pnm\n",
         first(programs::cardlux, 'M', 1)},
        {&programs::cardback, 0, "read:GRAPHICS.pnm:20", "\nCould not read GRAPHICS.pnm\n",
         {{"GRAPHICS.dat", programs::old_data(lib)}}},
    });
}

// A read that fails only past what a graphic's runs take (in the bytes
// after its block that a last run may reach) does not keep that graphic
// from being written; but nothing is read after it, not even bytes the
// reader already holds: the run stops there, unreadable, as it always has.
// Graphic 0's medium block, the short high block after it and graphic
// 1's medium block all lie before the failure, inside the 32 bytes after
// graphic 0's block.
TEST(InjectedFaults, NothingIsReadAfterAReadThatFailed)
{
    fixture::Graphic first = fixture::make_graphic("FIRST", 1), second = fixture::make_graphic("SECOND", 2);
    first.medium = fixture::Bytes(fixture::medium_size, 0);
    first.medium[0] = 0xAA;
    first.medium_stream = {0x79, 0xAA};  // one literal byte: the rest keeps the buffer's zeros
    first.high_stream = {0x79, 0x11};
    second.medium_stream = {0x79, 0xBB};
    fixture::Library lib = fixture::make_library({first, second});
    lib.high_first = false;
    fixture::Layout layout = fixture::layout(lib);
    ASSERT_EQ(layout.high[0].end, layout.medium[1].start);
    ASSERT_LT(layout.medium[1].end, layout.medium[0].end + 32);
    std::string fault = "read:GRAPHICS.png:" + std::to_string(layout.medium[1].end);
    harness::TempDir dir;
    Files files = harness::put_library(dir, lib);
    auto r = programs::run(programs::cardlux, dir, programs::cardlux.args("GRAPHICS", 'M'),
                           {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
    EXPECT_EQ(r.out, programs::cardlux.banner + expected::progress("FIRST.img") + "\nCould not read GRAPHICS.png\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::img_files(lib, {"FIRST.img"}, 'M', 1))));
}

// Writes that come back short, as a write to a pipe or one that a signal
// interrupts may: every write of every file, standard output included,
// takes at most a few bytes. Each program goes on from where the write
// stopped, and every file is whole and exact.
TEST(InjectedFaults, WritesThatComeBackShort)
{
    fixture::Library lib = fixture::three_graphics();
    struct Run {
        const Program* program;
        char letter;
    } runs[] = {{&programs::cardlux, 'L'}, {&programs::cardlux, 'M'}, {&programs::cardlux, 'H'},
                {&programs::cardback, 0}};
    for (const Run& c : runs) {
        for (const char* most : {"1", "7", "1000"}) {
            std::string fault = std::string("write::") + most;
            harness::TempDir dir;
            fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("earlier names, longer than the records"));
            Files files = harness::put_library(dir, lib);
            auto r = programs::run(*c.program, dir, c.program->args("GRAPHICS", c.letter),
                                   {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
            EXPECT_EQ(r.out, programs::three_success(*c.program)) << c.program->name << " " << c.letter << " " << fault;
            EXPECT_EQ(r.status, 0) << fault;
            EXPECT_TRUE(check::holds(dir.path, programs::with(files, programs::three_outputs(*c.program, c.letter))))
                << c.program->name << " " << c.letter << " " << fault;
        }
    }
}

// cardtools reads a data file no further than it needs: a picture in a
// folder whose reads fail past its first 10 bytes is passed over as no
// library, by its header alone. A library whose reads fail in the middle
// of its blocks is reported by name as unreadable, with status 1, and the
// graphics before that point are exported whole.
TEST(InjectedFaults, CardtoolsReadsWhatALibraryNeeds)
{
    fixture::Library lib = fixture::three_graphics();
    fixture::Layout layout = fixture::layout(lib);
    {
        harness::TempDir dir;
        std::filesystem::create_directories(dir / "c");
        fixture::write_library(dir / "c/SMALL", lib);
        Bytes picture = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
        picture.resize(100000, 0x55);
        fixture::write_file(dir / "c/PHOTO.png", picture);
        for (const char* command : {"list", "check"}) {
            SCOPED_TRACE(command);
            auto r = harness::run(dir.path, CARDTOOLS_PATH, {command, "c"},
                                  {.preload = CARD_FAULT_SHIM, .fault = "read:PHOTO.png:10"});
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
                      std::string("c/SMALL.png: ") +
                          (std::string(command) == "check" ? "ok\n" : "3 graphics, resolutions l m h\n"));
        }
    }
    std::string fault = "read:LIB.png:" + std::to_string(layout.high[1].start + 5);
    const std::string unreadable = "cardtools: LIB.png: cannot read: Input/output error\n";
    {
        harness::TempDir dir;
        fixture::write_library(dir / "LIB", lib);
        auto r = harness::run(dir.path, CARDTOOLS_PATH, {"export", "-q", "-j", "1", "-f", "img", "-o", "out", "LIB"},
                              {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
        EXPECT_EQ(r.err, unreadable);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
        Files want = {{"HEART.img", programs::img_files(lib, programs::three_names, 'H', 1)["HEART.img"]}};
        EXPECT_EQ(harness::differences(want, harness::entries(dir / "out/LIB")), "");
    }
    {
        // Every resolution: the low records lie before the failure; the
        // medium walk fails at graphic 2, the 32 bytes after whose block
        // (as far as a last run may reach past it) take in the failure.
        harness::TempDir dir;
        fixture::write_library(dir / "LIB", lib);
        auto r = harness::run(dir.path, CARDTOOLS_PATH,
                              {"export", "-q", "-j", "1", "-r", "all", "-f", "img", "-o", "out", "LIB"},
                              {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
        EXPECT_EQ(r.err, unreadable);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(harness::differences(programs::img_files(lib, programs::three_names, 'L'),
                                       harness::entries(dir / "out/LIB/l")),
                  "");
        EXPECT_EQ(harness::differences(programs::img_files(lib, programs::three_names, 'M', 1),
                                       harness::entries(dir / "out/LIB/m")),
                  "");
        EXPECT_FALSE(std::filesystem::exists(dir / "out/LIB/h"));
    }
    {
        harness::TempDir dir;
        fixture::write_library(dir / "LIB", lib);
        auto r = harness::run(dir.path, CARDTOOLS_PATH, {"check", "-q", "LIB"},
                              {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
        EXPECT_EQ(r.err, unreadable);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.status, 1);
    }
}

// pack puts its two files in place one after the other, each only where
// nothing stands: a names file that comes in the way once the data file's
// temporary is made is left as it is, and the data file, put in place by
// then, is taken away again, so that no half of a library is left.
TEST(InjectedFaults, PackLeavesNoHalfOfALibrary)
{
    harness::TempDir dir;
    Bytes picture = harness::bytes("P4\n8 2\n");
    picture.insert(picture.end(), {0x81, 0x42});
    fixture::write_file(dir / "g.pbm", picture);
    const std::string in_the_way = dir / "LIBRARY.pnm";
    // Both temporaries' names begin ".LIBR": the first write to them waits
    // until the names file is in the way.
    const std::string fault = "hold:.LIBR:" + in_the_way;
    std::atomic<bool> ended{false};
    std::thread comes([&] {
        while (!ended.load()) {
            for (const auto& e : std::filesystem::directory_iterator(dir.path))
                if (e.path().filename().string().rfind(".LIBR", 0) == 0) {
                    fixture::write_file(in_the_way, harness::bytes("old"));
                    return;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    auto r = harness::run(dir.path, CARDTOOLS_PATH, {"pack", "-o", "LIBRARY", "g.pbm"},
                          {.preload = CARD_FAULT_SHIM, .fault = fault.c_str()});
    ended.store(true);
    comes.join();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "cardtools: LIBRARY.pnm: already exists; not overwritten (--overwrite replaces it); nothing "
                     "written\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(harness::differences({{"g.pbm", picture}, {"LIBRARY.pnm", harness::bytes("old")}},
                                   harness::entries(dir.path)),
              "");
}

}  // namespace
