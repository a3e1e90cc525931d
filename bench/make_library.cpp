// Writes a 200-graphic library for the benchmark: BENCH.png and BENCH.pnm
// in the given directory, every graphic with different mixed content.
//
//   make_bench_library <directory>
#include "fixture.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_bench_library <directory>\n", stderr);
        return 2;
    }
    std::vector<fixture::Graphic> graphics;
    for (unsigned i = 0; i < 200; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "GRAPH%03u", i);
        graphics.push_back(fixture::make_graphic(name, i));
    }
    fixture::write_library(std::string(argv[1]) + "/BENCH", fixture::make_library(graphics));
    return 0;
}
