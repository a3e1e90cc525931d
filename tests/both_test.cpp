// What both programs do alike, as one table over the two: the usage text,
// libraries that cannot be opened, a FIFO where an output would go and a
// directory where nothing can be created.
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using fixture::Bytes;
using harness::Files;
using programs::Program;
using programs::run;

namespace {

const std::string& usage(const Program& p)
{
    return p.converts_to_img ? expected::cardlux_usage : expected::cardback_usage;
}

// The table expects cardlux to want exactly two arguments and cardback exactly one. Among the
// second arguments refused, '@' and '{' are the ASCII neighbours of 'A' and 'z', so a letter check
// that is off by one at either end shows up.
TEST(BothPrograms, WrongArgumentsGiveTheUsageTextAndTheBanner)
{
    struct Case {
        const Program* program;
        std::vector<std::string> args;
    } cases[] = {
        {&programs::cardlux, {}},
        {&programs::cardlux, {"GRAPHICS"}},
        {&programs::cardlux, {"GRAPHICS", "H", "x"}},
        {&programs::cardlux, {"GRAPHICS", "x"}},
        {&programs::cardlux, {"GRAPHICS", "1"}},
        {&programs::cardlux, {"GRAPHICS", ""}},
        {&programs::cardlux, {"GRAPHICS", " H"}},
        {&programs::cardlux, {"GRAPHICS", "@"}},
        {&programs::cardlux, {"GRAPHICS", "{"}},
        {&programs::cardback, {}},
        {&programs::cardback, {"GRAPHICS", "H"}},
        {&programs::cardback, {"A", "B", "C"}},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        // A complete library is present, so a run that accepted the arguments would find its input
        // and create files, which the last check would notice.
        fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
        Files before = harness::entries(dir.path);
        auto r = run(*c.program, dir, c.args);
        // The usage text is expected before the banner, the other way round from the error
        // messages elsewhere in these tests.
        EXPECT_EQ(r.out, usage(*c.program) + c.program->banner) << c.program->name << " " << c.args.size();
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, before)) << c.program->name;
    }
}

struct MissingCase {
    std::string argument;
    std::vector<std::string> present;
    std::string message;
    const Program* only = nullptr;  // a case of one program; both when null
};

// Runs each case with both programs, or with `only` where that is set, in a new directory per run.
// It expects the banner, then the message, status 1 and an unchanged directory.
void missing_files_table(const std::vector<MissingCase>& cases)
{
    Bytes data = fixture::data_file(fixture::three_graphics());
    for (const MissingCase& c : cases) {
        for (const Program* p : programs::both) {
            if (c.only != nullptr && c.only != p)
                continue;
            harness::TempDir dir;
            // Every present file gets the same data file bytes, even one named .pnm. That is
            // enough, because these runs are expected to end at a file that is missing, before any
            // contents matter.
            for (const std::string& f : c.present)
                fixture::write_file(dir / f, data);
            Files before = harness::entries(dir.path);
            auto r = run(*p, dir, p->args(c.argument, 'H'));
            EXPECT_EQ(r.out, p->banner + c.message) << p->name << " " << c.argument;
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(check::holds(dir.path, before)) << p->name;
        }
    }
}

TEST(BothPrograms, MissingFilesAreNamedAndNothingIsCreated)
{
    // A missing library is named with both its extensions, a missing names file with its one. In
    // the GRAPHICS.PNG row the complaint is about the .pnm, so the upper-case extension counted as
    // found. GRAPHICS.nam and GRAPHICS.dat do not stand in for the .pnm and the library.
    missing_files_table({
        {"GRAPHICS", {}, "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
        {"GRAPHICS", {"GRAPHICS.pnm"}, "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
        {"GRAPHICS", {"GRAPHICS.png"}, "Could not open GRAPHICS.pnm\n"},
        {"GRAPHICS", {"GRAPHICS.pog"}, "Could not open GRAPHICS.pnm\n"},
        {"GRAPHICS", {"GRAPHICS.PNG"}, "Could not open GRAPHICS.pnm\n"},
        {"GRAPHICS", {"GRAPHICS.png", "GRAPHICS.nam"}, "Could not open GRAPHICS.pnm\n"},
        {"GRAPHICS", {"GRAPHICS.dat", "GRAPHICS.pnm"}, "Could not open GRAPHICS.png or GRAPHICS.pog !\n"},
    });
}

// Where file names tell letter case apart: cardback names the library it
// did not find under the altered argument, and the names file it looked
// for beside the data file; cardlux never changes the case.
TEST(BothProgramsCaseSensitive, MissingFilesAreNamedAndNothingIsCreated)
{
    // For "party" the altered argument is "PArty". With only party.pog there, the library is found
    // as typed, so party.pnm is wanted and PArty.pnm does not help. With PArty.png there,
    // PArty.pnm is wanted and party.pnm does not help. The names file thus follows the spelling
    // under which the library was found.
    missing_files_table({
        {"graphics", {"graphics.pnm"}, "Could not open GRaphics.png or GRaphics.pog !\n", &programs::cardback},
        {"party", {"party.pog"}, "Could not open party.pnm\n", &programs::cardback},
        {"party", {"party.pog", "PArty.pnm"}, "Could not open party.pnm\n", &programs::cardback},
        {"party", {"PArty.png", "party.pnm"}, "Could not open PArty.pnm\n", &programs::cardback},
        {"graphics", {"GRAPHICS.png", "GRAPHICS.pnm"}, "Could not open graphics.png or graphics.pog !\n",
         &programs::cardlux},
    });
}

// A FIFO at an output name is taken, never waited on.
TEST(BothPrograms, AFifoWhereTheOutputWouldGoIsTakenNotWaitedOn)
{
    fixture::Library lib = fixture::make_library({fixture::make_graphic("HEART", 1), fixture::make_graphic("STAR", 2)});
    // The three rows expect three ways out. cardlux passes over the taken HEART.img and writes
    // HEART01.img, with STAR.img unaffected. cardback stops at a taken GRAPHICS.dat with status 1
    // and no output, but replaces a GRAPHICS.nam and succeeds.
    struct Case {
        const Program* program;
        const char* fifo;
        std::string out;
        int status;
        Files outputs;
    } cases[] = {
        {&programs::cardlux, "HEART.img",
         expected::cardlux_banner + expected::progress("HEART01.img") + expected::progress("STAR.img"), 0,
         {{"HEART01.img", expected::img_file(lib.graphics[0].low, 'L')},
          {"STAR.img", expected::img_file(lib.graphics[1].low, 'L')}}},
        {&programs::cardback, "GRAPHICS.dat",
         expected::cardback_banner + "GRAPHICS.dat already exists, move the file and try again!", 1, {}},
        {&programs::cardback, "GRAPHICS.nam",
         expected::cardback_banner + "GRAPHICS.dat and GRAPHICS.nam have been created\n", 0,
         {{"GRAPHICS.dat", programs::old_data(lib)}, {"GRAPHICS.nam", fixture::names_file(lib)}}},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        // Opening a FIFO for writing normally blocks until a reader comes, and there is none here,
        // so a program that opened it that way would hang.
        ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0666), 0);
        // Listed after the FIFO is made, so the check at the end also expects the FIFO to be there
        // still, except in the names file case.
        Files files = harness::entries(dir.path);
        auto r = run(*c.program, dir, c.program->args("GRAPHICS", 'L'));
        EXPECT_EQ(r.out, c.out) << c.program->name;
        EXPECT_EQ(r.status, c.status);
        // The old names file is replaced by the copy, FIFO or not.
        if (std::string(c.fifo) == "GRAPHICS.nam")
            files.erase("GRAPHICS.nam");
        EXPECT_TRUE(check::holds(dir.path, programs::with(files, c.outputs))) << c.program->name;
    }
}

// A directory in which nothing can be created: a read-only bind mount, in
// a user namespace when not root.
TEST(BothPrograms, ADirectoryWhereNothingCanBeCreated)
{
    // Without such mounts the test is skipped on an ordinary machine but fails in CI, where a skip
    // could go unnoticed.
    if (!harness::read_only_mounts_work()) {
        if (harness::in_ci())
            FAIL() << "read-only bind mounts fail, as root and in a user namespace";
        GTEST_SKIP() << "read-only bind mounts need root or user namespaces";
    }
    // Each program is expected to name the first output it tries to create: the first graphic's
    // image for cardlux, the data file for cardback.
    struct Case {
        const Program* program;
        std::string message;
    } cases[] = {
        {&programs::cardlux, "Could not open HEART.img\n"},
        {&programs::cardback, "Can not create GRAPHICS.dat!\n"},
    };
    for (const Case& c : cases) {
        harness::TempDir dir;
        // The library is written while the directory is still writable; only the run itself sees
        // it read-only.
        fixture::write_library(dir / "GRAPHICS", fixture::three_graphics());
        Files before = harness::entries(dir.path);
        auto r = run(*c.program, dir, c.program->args("GRAPHICS", 'M'), {.read_only_dir = true});
        EXPECT_EQ(r.out, c.program->banner + c.message) << c.program->name;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, before)) << c.program->name;
    }
}

}  // namespace
