// Writes the collection of the cardtools benchmark: N libraries of 200
// graphics each, named COLL000 to COLLnnn, at every resolution, of one kind
// of content (content.h), or of line drawings and structured content
// alternating (mixed, the default):
//   drawing     line drawings: mostly blank, long zero runs and short marks
//   structured  random structured bitmaps: blank, solid and patterned
//               stretches of 1 to 150 bytes, and noise
//   shortruns   runs of random kind and length 1 to 3 (medium and high)
//   literals    literal runs of one byte each (medium and high)
//
//   make_bench_collection <directory> <libraries> [mixed|drawing|structured|shortruns|literals]
#include "content.h"
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fputs("usage: make_bench_collection <directory> <libraries> [mixed|drawing|structured|shortruns|literals]\n",
                   stderr);
        return 2;
    }
    int count = std::atoi(argv[2]);
    const std::string kind = argc == 4 ? argv[3] : "mixed";
    if (kind != "mixed" && kind != "drawing" && kind != "structured" && kind != "shortruns" && kind != "literals") {
        std::fprintf(stderr, "make_bench_collection: no kind of content %s\n", kind.c_str());
        return 2;
    }
    for (int l = 0; l < count; ++l) {
        std::vector<fixture::Graphic> graphics;
        for (unsigned i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "GR%02d%03u", l % 100, i);
            unsigned seed = static_cast<unsigned>(l) * 1000 + i;
            bool drawing = kind == "drawing" || (kind == "mixed" && (l + static_cast<int>(i)) % 2 == 0);
            fixture::Graphic g;
            g.name_record = fixture::name_record(name);
            g.low = drawing ? bench::line_drawing(fixture::low_size, seed) : bench::structured(fixture::low_size, seed);
            g.medium = drawing ? bench::line_drawing(fixture::medium_size, seed + 1)
                               : bench::structured(fixture::medium_size, seed + 1);
            g.high = drawing ? bench::line_drawing(fixture::high_size, seed + 2)
                             : bench::structured(fixture::high_size, seed + 2);
            if (kind == "shortruns") {
                g.medium_stream = bench::short_runs(fixture::medium_size, seed + 1);
                g.high_stream = bench::short_runs(fixture::high_size, seed + 2);
            } else if (kind == "literals") {
                g.medium_stream = bench::one_byte_literals(fixture::medium_size, seed + 1);
                g.high_stream = bench::one_byte_literals(fixture::high_size, seed + 2);
            }
            graphics.push_back(g);
        }
        char base[64];
        std::snprintf(base, sizeof base, "/COLL%03d", l);
        fixture::write_library(argv[1] + std::string(base), fixture::make_library(graphics));
    }
    return 0;
}
