// Both programs on a disk that fills up at every point of a run: a file
// is written whole or not at all. (Names taken by FIFOs and a directory
// where nothing can be created are in both_test.cpp.)
#include "check.h"
#include "expected.h"
#include "fixture.h"
#include "harness.h"
#include "programs.h"

#include <gtest/gtest.h>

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

}  // namespace
