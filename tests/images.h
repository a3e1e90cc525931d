// Reading the pictures that cardtools and the writers make back through
// independent programs (netpbm's pngtopnm, librsvg's rsvg-convert), as
// plain grids of black and white pixels, and the grids the fixture's own
// bitmaps should give.
#pragma once

#include "fixture.h"
#include "harness.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include <string>
#include <vector>

namespace images {

struct Grid {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<bool> black;  // row after row
    bool operator==(const Grid&) const = default;
};

// The absolute path of `program` on PATH, or "" when it is not there.
std::string find_tool(const std::string& program);

// True when every one of `tools` is on PATH.
bool tools_present(std::initializer_list<const char*> tools);

// The grid of a bitmap (bytes_per_row * height bytes, a set bit black),
// each pixel made a block of `across` x `down`.
Grid expected_grid(const fixture::Bytes& bitmap, unsigned width, unsigned height, unsigned across,
                   unsigned down);

// Parses a PBM, PGM or PPM (plain or raw): black where a sample is below
// half its maximum (every channel for PPM). Fails the test and returns an
// empty grid on anything else.
Grid parse_pnm(const fixture::Bytes& pnm);

// The picture of a PNG file as pngtopnm reads it.
Grid png_grid(const std::string& png_path);

// The picture of an SVG file as rsvg-convert draws it at width x height
// on white.
Grid svg_grid(const std::string& svg_path, unsigned width, unsigned height);

// Where two grids differ first, or "" when they are the same.
std::string grid_difference(const Grid& expected, const Grid& actual);

// Runs `argv` (argv[0] an absolute path) with standard output captured;
// standard input from `input` when not empty. Returns the exit status.
int run_tool(const std::vector<std::string>& argv, fixture::Bytes& out,
             const fixture::Bytes& input = {});

}  // namespace images

// Skips the test when a program it reads pictures with is missing; under
// CI=true, where everything is installed, fails it instead.
#define NEED_TOOLS(...)                                                   \
    do {                                                                  \
        if (!images::tools_present({__VA_ARGS__})) {                      \
            if (harness::in_ci()) {                                       \
                FAIL() << "a tool the test needs is missing";             \
            }                                                             \
            GTEST_SKIP() << "a tool the test needs is missing";           \
        }                                                                 \
    } while (0)
