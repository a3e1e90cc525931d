// Writes the 200-graphic libraries of the benchmark in the given directory:
//   DRAWING  mostly blank, as line drawings are: long zero runs, some
//            fills and short marks
//   WORST    the decoder's worst case: literal runs of one byte each
//
//   make_bench_library <directory>
#include "fixture.h"

#include <cstdio>
#include <random>
#include <string>

namespace {

// Blank with a few marks per row band: zero runs most of the way.
fixture::Bytes line_drawing(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes bm(size, 0);
    for (std::size_t at = rng() % 64; at + 8 < size; at += 40 + rng() % 200) {
        std::size_t len = 1 + rng() % 6;
        for (std::size_t k = 0; k < len; ++k)
            bm[at + k] = k % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
    }
    return bm;
}

// A stream of literal runs of one byte each: the most stream bytes and
// control bytes per bitmap byte that a block can hold (at high resolution
// 2 * 9152 bytes, within the 65535 a block allows).
fixture::Bytes one_byte_literals(std::size_t size, unsigned seed)
{
    std::mt19937 rng(seed);
    fixture::Bytes s;
    for (std::size_t i = 0; i < size; ++i) {
        s.push_back(0x79);
        s.push_back(static_cast<std::uint8_t>(rng()));
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_bench_library <directory>\n", stderr);
        return 2;
    }
    std::vector<fixture::Graphic> drawing, worst;
    for (unsigned i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "GRAPH%03u", i);
        fixture::Graphic g;
        g.name_record = fixture::name_record(name);
        g.low = line_drawing(fixture::low_size, i);
        g.medium = line_drawing(fixture::medium_size, i + 1000);
        g.high = line_drawing(fixture::high_size, i + 2000);
        drawing.push_back(g);
        g.medium_stream = one_byte_literals(fixture::medium_size, i);
        g.high_stream = one_byte_literals(fixture::high_size, i);
        worst.push_back(g);
    }
    fixture::write_library(std::string(argv[1]) + "/DRAWING", fixture::make_library(drawing));
    fixture::write_library(std::string(argv[1]) + "/WORST", fixture::make_library(worst));
    return 0;
}
