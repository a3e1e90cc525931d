// Writes the collection of the cardtools benchmark: N libraries of 200
// graphics each, named COLL000 to COLLnnn, alternately line drawings and
// structured content (content.h) at every resolution.
//
//   make_bench_collection <directory> <libraries>
#include "content.h"
#include "fixture.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_bench_collection <directory> <libraries>\n", stderr);
        return 2;
    }
    int count = std::atoi(argv[2]);
    for (int l = 0; l < count; ++l) {
        std::vector<fixture::Graphic> graphics;
        for (unsigned i = 0; i < 200; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "GR%02d%03u", l % 100, i);
            unsigned seed = static_cast<unsigned>(l) * 1000 + i;
            bool drawing = (l + static_cast<int>(i)) % 2 == 0;
            fixture::Graphic g;
            g.name_record = fixture::name_record(name);
            g.low = drawing ? bench::line_drawing(fixture::low_size, seed) : bench::structured(fixture::low_size, seed);
            g.medium = drawing ? bench::line_drawing(fixture::medium_size, seed + 1)
                               : bench::structured(fixture::medium_size, seed + 1);
            g.high = drawing ? bench::line_drawing(fixture::high_size, seed + 2)
                             : bench::structured(fixture::high_size, seed + 2);
            graphics.push_back(g);
        }
        char base[64];
        std::snprintf(base, sizeof base, "/COLL%03d", l);
        fixture::write_library(argv[1] + std::string(base), fixture::make_library(graphics));
    }
    return 0;
}
