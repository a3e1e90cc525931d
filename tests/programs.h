// The two programs as the end-to-end tables run them. The executables are
// named here and nowhere else, so that a table over both programs can be
// run against other builds of them too.
#pragma once

#include "expected.h"
#include "fixture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace programs {

struct Program {
    const char* name;  // cardlux or cardback
    std::string path;
    const std::string& banner;
    bool converts_to_img;  // cardlux; cardback writes an old library

    // The command line for the library `base`; cardlux converts at `letter`.
    std::vector<std::string> args(const std::string& base, char letter = 'L') const
    {
        if (converts_to_img)
            return {base, std::string(1, letter)};
        return {base};
    }
};

// Runs `p` in `dir`; nothing may go to standard error.
inline harness::RunResult run(const Program& p, const harness::TempDir& dir, const std::vector<std::string>& args,
                              harness::RunOptions options = {})
{
    harness::RunResult r = harness::run(dir.path, p.path, args, options);
    EXPECT_EQ(r.err, "") << p.name << ": nothing goes to standard error";
    return r;
}

inline const Program cardlux{"cardlux", CARDLUX_PATH, expected::cardlux_banner, true};
inline const Program cardback{"cardback", CARDBACK_PATH, expected::cardback_banner, false};
inline const Program* const both[] = {&cardlux, &cardback};

using fixture::bitmap;
using fixture::old_data;

// The output names of HEART, MY DOG and Star!, the graphics of
// fixture::three_graphics(), as the naming rule makes them.
inline const std::vector<std::string> three_names = {"HEART.img", "MY_DOG.img", "Star_.img"};

// The IMG files at `letter` of the first `count` graphics of `lib` (all
// when `count` is larger), named `names` in order.
inline harness::Files img_files(const fixture::Library& lib, const std::vector<std::string>& names, char letter,
                                std::size_t count = 200)
{
    harness::Files files;
    for (std::size_t i = 0; i < count && i < lib.graphics.size() && i < names.size(); ++i)
        files[names[i]] = expected::img_file(bitmap(lib.graphics[i], letter), letter);
    return files;
}

// The progress lines of cardlux for `names`.
inline std::string progress(const std::vector<std::string>& names)
{
    std::string out;
    for (const std::string& name : names)
        out += expected::progress(name);
    return out;
}

// The files a whole run of `p` on fixture::three_graphics() as GRAPHICS adds,
// and what it prints.
inline harness::Files three_outputs(const Program& p, char letter = 'L')
{
    fixture::Library lib = fixture::three_graphics();
    if (!p.converts_to_img)
        return {{"GRAPHICS.dat", old_data(lib)}, {"GRAPHICS.nam", fixture::names_file(lib)}};
    return img_files(lib, three_names, letter);
}

inline std::string three_success(const Program& p)
{
    if (!p.converts_to_img)
        return p.banner + "GRAPHICS.dat and GRAPHICS.nam have been created\n";
    return p.banner + progress(three_names);
}

// `into` with the files of `more` added.
inline harness::Files with(harness::Files into, const harness::Files& more)
{
    for (const auto& [name, bytes] : more)
        into[name] = bytes;
    return into;
}

}  // namespace programs
