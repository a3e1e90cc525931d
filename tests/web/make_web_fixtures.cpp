// Writes the libraries that the browser test drops on the page, built by
// the fixture writer, and next to each the bitmaps it was built from, so
// that the test compares the page's drawings with the source pictures and
// not with anything the converter produced.
//
//   make_web_fixtures <directory>
//
// For a library B: B.png and B.pnm as the test drops them, and B.L.bits,
// B.M.bits and B.H.bits, every graphic's bitmap at that resolution, back to
// back.
#include "fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

void write_bitmaps(const std::string& base, const fixture::Library& lib)
{
    Bytes low, medium, high;
    for (const fixture::Graphic& g : lib.graphics) {
        low.insert(low.end(), g.low.begin(), g.low.end());
        medium.insert(medium.end(), g.medium.begin(), g.medium.end());
        high.insert(high.end(), g.high.begin(), g.high.end());
    }
    fixture::write_file(base + ".L.bits", low);
    fixture::write_file(base + ".M.bits", medium);
    fixture::write_file(base + ".H.bits", high);
}

// The whole library, its names file and its bitmaps.
void write_all(const std::string& base, const fixture::Library& lib)
{
    fixture::write_library(base, lib);
    write_bitmaps(base, lib);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_web_fixtures <directory>\n", stderr);
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";

    // The largest library there is: 200 graphics, PIC000 to PIC199.
    std::vector<fixture::Graphic> many;
    for (unsigned i = 0; i < 200; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "PIC%03u", i);
        many.push_back(fixture::make_graphic(name, 1000 + i));
    }
    write_all(dir + "BIG", fixture::make_library(many));

    // Duplicate names, and a names file that runs out after three records:
    // the last two graphics are named after the third.
    fixture::Library dups = fixture::make_library({fixture::make_graphic("STAR", 1), fixture::make_graphic("STAR", 2),
                                                   fixture::make_graphic("MOON", 3), fixture::make_graphic("SUN", 4),
                                                   fixture::make_graphic("SKY", 5)});
    write_all(dir + "DUPS", dups);
    Bytes names = fixture::names_file(dups);
    names.resize(3 * 16);
    fixture::write_file(dir + "DUPS.pnm", names);

    // Cut short in the middle of the last high-resolution block: at H the
    // third graphic cannot be read; at L and M every graphic can.
    fixture::Library cut = fixture::three_graphics();
    write_all(dir + "CUT", cut);
    Bytes data = fixture::data_file(cut);
    data.resize(data.size() - fixture::encode_stream(cut.graphics.back().high).size() / 2);
    fixture::write_file(dir + "CUT.png", data);

    // A data file without its names file.
    fixture::Library unnamed = fixture::three_graphics();
    fixture::write_file(dir + "NONAMES.png", fixture::data_file(unnamed));
    write_bitmaps(dir + "NONAMES", unnamed);

    // Noise named like a data file; its third byte is not 0.
    Bytes noise(3000);
    std::uint32_t x = 12345;
    for (std::uint8_t& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(x >> 16);
    }
    noise[2] = 0x5A;
    fixture::write_file(dir + "RANDOM.png", noise);

    // A names file whose data file was not chosen.
    fixture::write_file(dir + "ALONE.pnm", fixture::names_file(fixture::three_graphics()));
    return 0;
}
