// Writes seed inputs for both fuzz targets from libraries built by the
// fixture writer.
//
//   make_fuzz_seeds <decoder corpus dir> <library corpus dir>
#include "fixture.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void put(const std::string& path, const fixture::Bytes& b) { fixture::write_file(path, b); }

// A selector byte and a 16-bit little-endian length, then `parts`.
fixture::Bytes with_prefix(std::uint8_t selector, std::size_t length, std::initializer_list<fixture::Bytes> parts)
{
    // Starts at 3 for the selector and the two length bytes, so the buffer is sized once and the
    // copies below exactly fill it.
    std::size_t size = 3;
    for (const fixture::Bytes& p : parts)
        size += p.size();
    fixture::Bytes in(size);
    in[0] = selector;
    // Low byte first: a length of 300 (0x012C) is stored as 2C 01. Only the low 16 bits are kept.
    in[1] = static_cast<std::uint8_t>(length);
    in[2] = static_cast<std::uint8_t>(length >> 8);
    std::size_t at = 3;
    for (const fixture::Bytes& p : parts) {
        std::copy(p.begin(), p.end(), in.begin() + static_cast<std::ptrdiff_t>(at));
        at += p.size();
    }
    return in;
}

fixture::Bytes decoder_input(bool high, const fixture::Bytes& stream)
{
    // The stream is the only part, so the length covers all that follows the prefix: a 6-byte
    // stream for medium gives 00 06 00, then the stream.
    return with_prefix(static_cast<std::uint8_t>(high), stream.size(), {stream});
}

fixture::Bytes library_input(unsigned res, const fixture::Library& lib)
{
    fixture::Bytes names = fixture::names_file(lib);
    // The length is that of the names file alone; the library target takes whatever follows it as
    // the data file, so the names must come first.
    return with_prefix(static_cast<std::uint8_t>(res), names.size(), {names, fixture::data_file(lib)});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: make_fuzz_seeds <decoder dir> <library dir>\n", stderr);
        return 2;
    }
    std::string dec = argv[1], libdir = argv[2];
    put(dec + "/example", decoder_input(false, {0x80, 0x35, 0x78, 0x12, 0x34, 0x92}));
    put(dec + "/literal_past_end", decoder_input(true, {0x7B, 1, 2, 3}));
    // The seed changes only the bitmap's content, giving four different streams for each of the
    // two sizes.
    for (unsigned seed = 0; seed < 4; ++seed) {
        put(dec + "/medium" + std::to_string(seed),
            decoder_input(false, fixture::encode_stream(fixture::mixed_bitmap(fixture::medium_size, seed))));
        put(dec + "/high" + std::to_string(seed),
            decoder_input(true, fixture::encode_stream(fixture::mixed_bitmap(fixture::high_size, seed))));
    }
    fixture::Library three = fixture::make_library(
        {fixture::make_graphic("HEART", 1), fixture::make_graphic("MY DOG", 2), fixture::make_graphic("", 3)});
    // One library under selectors 0, 1 and 2, so that the walk at L, M and H each has a seed.
    for (unsigned res = 0; res < 3; ++res)
        put(libdir + "/three" + std::to_string(res), library_input(res, three));
    fixture::Library small = fixture::make_library({fixture::make_graphic("A!", 4)}, 6);
    // Must be set before library_input builds the data file from the library.
    small.high_first = true;
    put(libdir + "/one_high_first", library_input(2, small));
    put(libdir + "/empty", library_input(1, fixture::make_library({})));
    // Past the reader's 64 KiB buffer: 200 graphics with short blocks, the
    // last hundred of one name, more than its duplicates can take.
    std::vector<fixture::Graphic> many;
    for (unsigned i = 0; i < 200; ++i) {
        fixture::Graphic g;
        // Formatted by hand: g++ 12 warns falsely on "G" + std::to_string
        // at -O2.
        char name[16];
        std::snprintf(name, sizeof name, "G%u", i);
        // Graphics 0 to 99 get the distinct names G0 to G99; 100 to 199 all share one.
        g.name_record = fixture::name_record(i < 100 ? name : "SAME");
        g.low = fixture::mixed_bitmap(fixture::low_size, i);
        // The last byte is the index, which makes each medium stream different; 199 still fits in
        // a byte.
        g.medium_stream = {0xEC, 0x79, static_cast<std::uint8_t>(i)};
        g.high_stream = {0x0A, 0x66, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                         17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
        many.push_back(g);
    }
    // The three files differ only in their selector byte.
    for (unsigned res = 0; res < 3; ++res)
        put(libdir + "/two_hundred" + std::to_string(res), library_input(res, fixture::make_library(many)));
    return 0;
}
