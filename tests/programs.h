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

inline const fixture::Bytes& bitmap(const fixture::Graphic& g, char letter)
{
    return letter == 'L' ? g.low : letter == 'M' ? g.medium : g.high;
}

// The old data file of `lib`: its low-resolution records back to back.
inline fixture::Bytes old_data(const fixture::Library& lib)
{
    fixture::Bytes out;
    for (const fixture::Graphic& g : lib.graphics)
        out.insert(out.end(), g.low.begin(), g.low.end());
    return out;
}

// The files a whole run of `p` on fixture::three_graphics() as GRAPHICS adds,
// and what it prints.
inline harness::Files three_outputs(const Program& p, char letter = 'L')
{
    fixture::Library lib = fixture::three_graphics();
    if (!p.converts_to_img)
        return {{"GRAPHICS.dat", old_data(lib)}, {"GRAPHICS.nam", fixture::names_file(lib)}};
    return {{"HEART.img", expected::img_file(bitmap(lib.graphics[0], letter), letter)},
            {"MY_DOG.img", expected::img_file(bitmap(lib.graphics[1], letter), letter)},
            {"Star_.img", expected::img_file(bitmap(lib.graphics[2], letter), letter)}};
}

inline std::string three_success(const Program& p)
{
    if (!p.converts_to_img)
        return p.banner + "GRAPHICS.dat and GRAPHICS.nam have been created\n";
    return p.banner + expected::progress("HEART.img") + expected::progress("MY_DOG.img") +
           expected::progress("Star_.img");
}

// `into` with the files of `more` added.
inline harness::Files with(harness::Files into, const harness::Files& more)
{
    for (const auto& [name, bytes] : more)
        into[name] = bytes;
    return into;
}

}  // namespace programs
