// Writes the libraries of the whole-run benchmark in the given directory,
// 200 graphics each, one kind of content at medium and high resolution:
//   DRAWING     line drawings: mostly blank, long zero runs and short marks
//   STRUCTURED  random structured bitmaps: blank, solid, patterned
//               stretches and noise
//   SHORTRUNS   runs of random kind and length 1 to 3
//   LITERALS    literal runs of one byte each
// and EMPTY, a library of no graphics, for the start-up alone, and
// STRUCTURED1, STRUCTURED10, STRUCTURED50 and STRUCTURED100, the first
// graphics of STRUCTURED, for how the time grows with their number.
//
//   make_bench_library <directory>
#include "content.h"
#include "fixture.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_bench_library <directory>\n", stderr);
        return 2;
    }
    std::vector<fixture::Graphic> drawing, structured, short_runs, literals;
    for (unsigned i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "GRAPH%03u", i);
        fixture::Graphic g;
        g.name_record = fixture::name_record(name);
        g.low = bench::line_drawing(fixture::low_size, i);
        g.medium = bench::line_drawing(fixture::medium_size, i + 1000);
        g.high = bench::line_drawing(fixture::high_size, i + 2000);
        drawing.push_back(g);
        g.medium = bench::structured(fixture::medium_size, i + 1000);
        g.high = bench::structured(fixture::high_size, i + 2000);
        structured.push_back(g);
        g.medium_stream = bench::short_runs(fixture::medium_size, i + 1000);
        g.high_stream = bench::short_runs(fixture::high_size, i + 2000);
        short_runs.push_back(g);
        g.medium_stream = bench::one_byte_literals(fixture::medium_size, i + 1000);
        g.high_stream = bench::one_byte_literals(fixture::high_size, i + 2000);
        literals.push_back(g);
    }
    std::string dir = argv[1];
    fixture::write_library(dir + "/DRAWING", fixture::make_library(drawing));
    fixture::write_library(dir + "/STRUCTURED", fixture::make_library(structured));
    fixture::write_library(dir + "/SHORTRUNS", fixture::make_library(short_runs));
    fixture::write_library(dir + "/LITERALS", fixture::make_library(literals));
    fixture::write_library(dir + "/EMPTY", fixture::make_library({}));
    for (std::size_t n : {1u, 10u, 50u, 100u})
        fixture::write_library(dir + "/STRUCTURED" + std::to_string(n),
                               fixture::make_library({structured.begin(), structured.begin() + static_cast<std::ptrdiff_t>(n)}));
    return 0;
}
