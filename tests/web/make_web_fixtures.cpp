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

    // Names that clash on a case-blind file system, and a device name.
    write_all(dir + "CLASH", fixture::make_library({fixture::make_graphic("HEART", 11), fixture::make_graphic("Heart", 12),
                                                    fixture::make_graphic("heart", 13), fixture::make_graphic("CON", 14),
                                                    fixture::make_graphic("con", 15)}));

    // Libraries that hold some resolutions only: low alone, low and high.
    fixture::Library low = fixture::three_graphics();
    low.header[3] = 1;
    write_all(dir + "LOWONLY", low);
    fixture::Library low_high = fixture::three_graphics();
    low_high.header[3] = 5;
    write_all(dir + "LOWHIGH", low_high);

    // A header cut short after five zero bytes: filled up with zeros it
    // would read as a valid, empty library.
    fixture::write_file(dir + "SHORT.png", Bytes(5, 0));
    fixture::write_file(dir + "SHORT.pnm", Bytes());
    // A whole library of no graphics.
    write_all(dir + "EMPTY", fixture::make_library({}));

    // An old library: the low-resolution records back to back, and the
    // names file as it is.
    fixture::Library old = fixture::three_graphics();
    Bytes records;
    for (const fixture::Graphic& g : old.graphics) records.insert(records.end(), g.low.begin(), g.low.end());
    fixture::write_file(dir + "GROLD.dat", records);
    fixture::write_file(dir + "GROLD.nam", fixture::names_file(old));
    write_bitmaps(dir + "GROLD", old);

    // One data file and names files in two letter cases, each with other
    // names: the one in the same case is its names file.
    fixture::Library party = fixture::make_library({fixture::make_graphic("CAKE", 21), fixture::make_graphic("HAT", 22)});
    write_all(dir + "PARTY", party);
    fixture::write_file(dir + "party.pnm", fixture::names_file(fixture::make_library(
        {fixture::make_graphic("WRONG", 1), fixture::make_graphic("WRONG", 2)})));
    // A library of one graphic.
    write_all(dir + "ONE", fixture::make_library({fixture::make_graphic("ALONE", 41)}));
    // A data file whose names file is there in another case only.
    fixture::Library clip = fixture::make_library({fixture::make_graphic("SCISSORS", 31), fixture::make_graphic("GLUE", 32)});
    fixture::write_file(dir + "Clip.png", fixture::data_file(clip));
    fixture::write_file(dir + "CLIP.PNM", fixture::names_file(clip));
    write_bitmaps(dir + "Clip", clip);
    return 0;
}
