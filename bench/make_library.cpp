// Writes the 200-graphic libraries of the benchmark in the given directory:
//   DRAWING  mostly blank, as line drawings are: long zero runs, some
//            fills and short marks
//   WORST    the decoder's worst case: literal runs of one byte each
//
//   make_bench_library <directory>
#include "content.h"
#include "fixture.h"

#include <cstdio>
#include <string>

using bench::line_drawing;
using bench::one_byte_literals;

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
