// cardback, run as a program in fresh temporary directories.
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <unistd.h>

using fixture::Bytes;
using fixture::old_data;
using fixture::three_graphics;
using harness::Files;

namespace {

const std::string& banner = expected::cardback_banner;

harness::RunResult run(const harness::TempDir& dir, const std::vector<std::string>& args,
                       harness::RunOptions options = {})
{
    return programs::run(programs::cardback, dir, args, options);
}

std::string created(const std::string& data, const std::string& names)
{
    return banner + data + " and " + names + " have been created\n";
}

// What the rows add up to: in the first two bytes, 'a' to '~' lose 0x20, so '~' becomes '^' and
// '{' becomes '[', while '`', '@' and bytes from 0x80 up stay. A result that does not begin with
// GR gets GR in front and is cut to eight bytes: "birthday" gives "BIrthday", then "GRBIrthd". One
// that begins with GR keeps its full length, as "GREETINGSCARDS" does.
TEST(CardbackNames, TheGrRule)
{
    struct Case {
        std::string argument;
        std::string stored;  // the library's base name on disk
        std::string old;     // the old library's name before its extension
    } cases[] = {
        {"GRAPHICS", "GRAPHICS", "GRAPHICS"},
        {"graphics", "GRaphics", "GRaphics"},
        {"graphics", "graphics", "GRaphics"},  // found under the name as typed
        {"party", "PArty", "GRPArty"},
        {"birthday", "BIrthday", "GRBIrthd"},
        {"GR", "GR", "GR"},
        {"gr", "GR", "GR"},
        {"G", "G", "GRG"},
        {"g", "g", "GRG"},
        {"Gr", "GR", "GR"},
        {"GREETINGSCARDS", "GREETINGSCARDS", "GREETINGSCARDS"},
        {"~ab", "^Ab", "GR^Ab"},
        {"{|}", "[\\}", "GR[\\}"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", "GR\xC3\xA9t\xC3\xA9"},
        {"\x80z", "\x80Z", "GR\x80Z"},
        {"1a", "1A", "GR1A"},
        {"a b c", "A b c", "GRA b c"},
        {"`a", "`A", "GR`A"},
        {"@a", "@A", "GR@A"},
        {"a`", "A`", "GRA`"},
    };
    fixture::Library lib = three_graphics();
    for (const Case& c : cases) {
        harness::TempDir dir;
        // The library lies under `stored`, which may differ from the argument. In the third row it
        // is found as "graphics", yet the old library is still expected as "GRaphics".
        fixture::write_library(dir / c.stored, lib);
        Files files = harness::entries(dir.path);
        auto r = run(dir, {c.argument});
        EXPECT_EQ(r.out, created(c.old + ".dat", c.old + ".nam")) << c.argument;
        EXPECT_EQ(r.status, 0);
        // The expected directory is the library as it was plus the two new files, so a changed
        // source or a leftover temporary file fails the check.
        files[c.old + ".dat"] = old_data(lib);
        files[c.old + ".nam"] = fixture::names_file(lib);
        EXPECT_TRUE(check::holds(dir.path, files)) << c.argument;
    }
}

TEST(CardbackCopy, RecordsFromOffsetTenAndTheNamesFileWhole)
{
    struct Case {
        unsigned count;
        std::uint8_t flags;
    } cases[] = {{0, 7}, {1, 1}, {3, 0}, {3, 2}, {200, 7}};
    // The counts run from an empty library to 200 graphics, with several values of the flags.
    for (const Case& c : cases) {
        std::vector<fixture::Graphic> graphics;
        // The graphics share the name "G"; duplicate names must not matter to a plain copy.
        for (unsigned i = 0; i < c.count; ++i)
            graphics.push_back(fixture::make_graphic("G", i));
        fixture::Library lib = fixture::make_library(graphics, c.flags);
        // These header bytes are filled with an arbitrary value to show that cardback neither
        // refuses the library for them nor lets them into the output.
        for (int b : {0, 1, 4, 7, 9})
            lib.header[b] = 0x5A;
        Bytes data = fixture::data_file(lib);
        Bytes names = fixture::names_file(lib);
        names.insert(names.end(), {'e', 'x', 't', 'r', 'a', 0, 0xFF});  // kept as they are
        harness::TempDir dir;
        fixture::write_file(dir / "GRAPHICS.png", data);
        fixture::write_file(dir / "GRAPHICS.pnm", names);
        Files files = harness::entries(dir.path);
        auto r = run(dir, {"GRAPHICS"});
        EXPECT_EQ(r.out, created("GRAPHICS.dat", "GRAPHICS.nam"));
        EXPECT_EQ(r.status, 0);
        // The ten header bytes are dropped and 572 bytes a graphic are kept: for three graphics
        // that is bytes 10 to 1725, 1716 in total. With no graphics the old data file is empty.
        files["GRAPHICS.dat"] = Bytes(data.begin() + 10, data.begin() + 10 + 572 * c.count);
        files["GRAPHICS.nam"] = names;
        EXPECT_TRUE(check::holds(dir.path, files)) << c.count << " graphics";
    }
}

TEST(CardbackCopy, AnExistingOldDataFileStopsTheRunAndNothingChanges)
{
    struct Case {
        const char* what;
        std::function<void(const harness::TempDir&)> make;
    } cases[] = {
        {"a file", [](const harness::TempDir& d) { fixture::write_file(d / "GRAPHICS.dat", harness::bytes("mine")); }},
        {"an empty file", [](const harness::TempDir& d) { fixture::write_file(d / "GRAPHICS.dat", {}); }},
        {"a directory", [](const harness::TempDir& d) { std::filesystem::create_directory(d / "GRAPHICS.dat"); }},
        {"a dangling link",
         [](const harness::TempDir& d) { ASSERT_EQ(::symlink("nowhere", (d / "GRAPHICS.dat").c_str()), 0); }},
    };
    for (const auto& c : cases) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", three_graphics());
        // An old names file alone would be replaced, so its unchanged contents show that the run
        // stopped before reaching that step.
        fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("old names"));
        c.make(dir);
        Files before = harness::entries(dir.path);
        auto r = run(dir, {"GRAPHICS"});
        EXPECT_EQ(r.out, banner + "GRAPHICS.dat already exists, move the file and try again!") << c.what;
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(check::holds(dir.path, before)) << c.what;
    }
}

TEST(CardbackCopy, AnOldNamesFileAloneIsReplacedAndALinkThereIsNotFollowed)
{
    fixture::Library lib = three_graphics();
    // The link's target lies in a directory of its own, outside the listing that is compared, and
    // is therefore checked separately at the end of each round.
    harness::TempDir elsewhere;
    fixture::write_file(elsewhere / "target", harness::bytes("keep"));
    for (bool link : {false, true}) {
        harness::TempDir dir;
        fixture::write_library(dir / "GRAPHICS", lib);
        if (link)
            ASSERT_EQ(::symlink((elsewhere / "target").c_str(), (dir / "GRAPHICS.nam").c_str()), 0);
        else
            fixture::write_file(dir / "GRAPHICS.nam", harness::bytes("old names, longer than the new ones"));
        Files files = harness::entries(dir.path);
        auto r = run(dir, {"GRAPHICS"});
        EXPECT_EQ(r.out, created("GRAPHICS.dat", "GRAPHICS.nam"));
        EXPECT_EQ(r.status, 0);
        files["GRAPHICS.dat"] = old_data(lib);
        // In both rounds the new contents are expected at GRAPHICS.nam itself. Bytes left over
        // from the old file, or a link still in its place, would not match.
        files["GRAPHICS.nam"] = fixture::names_file(lib);
        EXPECT_TRUE(check::holds(dir.path, files));
        EXPECT_EQ(fixture::read_file(elsewhere / "target"), harness::bytes("keep"));
    }
}

// The old data file is created before the header is checked and stays behind when the check fails,
// so the directory gains an empty GRAPHICS.dat and no GRAPHICS.nam.
TEST(CardbackFailures, AnInvalidHeaderLeavesTheEmptyOldDataFile)
{
    struct Case {
        int byte;
        std::uint8_t value;
        std::size_t cut;  // data file length, 0 for whole
        // The first three rows spoil one header byte in a file of full length; 201 is one more
        // than the 200 graphics that the copy test accepts. The last two cut the file to 5 and 1
        // bytes, which is less than a whole header, so there the length is at fault and not the
        // value.
        const char* extension;
    } cases[] = {
        {8, 201, 0, ".png"}, {3, 8, 0, ".png"}, {2, 1, 0, ".pog"}, {8, 3, 5, ".png"}, {8, 3, 1, ".pog"},
    };
    for (const Case& c : cases) {
        fixture::Library lib = three_graphics();
        lib.header[c.byte] = c.value;
        Bytes data = fixture::data_file(lib);
        if (c.cut)
            data.resize(c.cut);
        harness::TempDir dir;
        fixture::write_file(dir / (std::string("GRAPHICS") + c.extension), data);
        fixture::write_file(dir / "GRAPHICS.pnm", fixture::names_file(lib));
        Files files = harness::entries(dir.path);
        auto r = run(dir, {"GRAPHICS"});
        EXPECT_EQ(r.out, banner + "Wrong file type:  GRAPHICS" + c.extension + "\n");
        EXPECT_EQ(r.status, 1);
        files["GRAPHICS.dat"] = {};
        EXPECT_TRUE(check::holds(dir.path, files));
        // A second run stops at the file the first one left.
        r = run(dir, {"GRAPHICS"});
        // Running again therefore does not repeat the complaint about the file type until
        // GRAPHICS.dat is moved away.
        EXPECT_EQ(r.out, banner + "GRAPHICS.dat already exists, move the file and try again!");
    }
}

TEST(CardbackFailures, ADataFileCutShortIsReported)
{
    fixture::Library lib = three_graphics();
    Bytes data = fixture::data_file(lib);
    // Cuts fall on a record's end (extra 0), one byte into the next record and one byte before its
    // end.
    for (std::size_t records : {0u, 1u, 2u}) {
        for (std::size_t extra : {0u, 1u, 571u}) {
            if (records == 0 && extra == 0)
                continue;
            harness::TempDir dir;
            // With one record and 571 more bytes the file is 10 + 572 + 571 = 1153 bytes long.
            std::size_t cut = 10 + 572 * records + extra;
            fixture::write_file(dir / "GRAPHICS.png", Bytes(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut)));
            fixture::write_file(dir / "GRAPHICS.pnm", fixture::names_file(lib));
            Files files = harness::entries(dir.path);
            auto r = run(dir, {"GRAPHICS"});
            EXPECT_EQ(r.out, banner + "\nUnexpected end of file in GRAPHICS.png\n") << cut;
            EXPECT_EQ(r.status, 1);
            // Only whole records reach the output. In the 1153-byte case that is the first 572
            // bytes after the header; the 571 bytes of the unfinished record are not written, and
            // no names file is made.
            files["GRAPHICS.dat"] = Bytes(data.begin() + 10, data.begin() + 10 + 572 * static_cast<std::ptrdiff_t>(records));
            EXPECT_TRUE(check::holds(dir.path, files)) << cut;
        }
    }
}

TEST(CardbackFailures, AnOldNamesFileThatCannotBeCreated)
{
    harness::TempDir dir;
    fixture::Library lib = three_graphics();
    fixture::write_library(dir / "GRAPHICS", lib);
    // A directory cannot be replaced by a file as an old names file or a link can, so creating the
    // copy has to fail.
    std::filesystem::create_directory(dir / "GRAPHICS.nam");
    Files files = harness::entries(dir.path);
    auto r = run(dir, {"GRAPHICS"});
    EXPECT_EQ(r.out, banner + "Can not create GRAPHICS.nam!\n");
    EXPECT_EQ(r.status, 1);
    // The data file is finished before the names file is tried, so it stays, complete, although
    // the run ends with status 1.
    files["GRAPHICS.dat"] = old_data(lib);
    EXPECT_TRUE(check::holds(dir.path, files));
}

}  // namespace
