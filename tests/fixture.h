// The fixture writer: builds graphics libraries in code, from bitmaps and
// names, so that no test depends on an opaque binary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t low_size = 11 * 52;
constexpr std::size_t medium_size = 22 * 104;
constexpr std::size_t high_size = 44 * 208;

struct Graphic {
    Bytes name_record;  // 16 bytes
    Bytes low;          // 572 bytes
    Bytes medium;       // bitmap, encoded unless medium_stream is set
    Bytes high;
    Bytes medium_stream;  // raw stream to store instead of encoding `medium`
    Bytes high_stream;
};

struct Library {
    std::uint8_t header[10] = {};
    std::vector<Graphic> graphics;
    bool high_first = false;  // block area order H0 M0 H1 M1 ... instead of M0 H0 ...
};

// A name record: `name` padded with spaces to 8 bytes, then 8 more bytes.
Bytes name_record(const std::string& name);

// Run-length codes a bitmap with zero runs, the three fill runs and
// literal runs.
Bytes encode_stream(const Bytes& bitmap);

// Content that exercises every kind of run: blank stretches, solid and
// patterned stretches and noise, different for every seed.
Bytes mixed_bitmap(std::size_t size, unsigned seed);

// A graphic named `name` whose three bitmaps come from mixed_bitmap.
Graphic make_graphic(const std::string& name, unsigned seed);

// A library of `graphics` with resolution flags `flags` and a graphic count
// that matches.
Library make_library(std::vector<Graphic> graphics, std::uint8_t flags = 7);

// The small library most tests use: HEART, MY DOG and Star!, with mixed
// content at every resolution.
Library three_graphics();

Bytes data_file(const Library& lib);
Bytes names_file(const Library& lib);

// Offset of the resolution index in data_file(lib).
std::size_t index_offset(const Library& lib);

// Where data_file(lib) puts the low-resolution records, the index and the
// blocks: the fixture's own account of the layout it wrote, for tests that
// cut or damage a data file at chosen places.
struct Span {
    std::size_t start, end;  // [start, end) in the data file
};
struct Layout {
    std::size_t size;          // the whole data file
    std::size_t index;         // the resolution index: medium entry, then high entry
    std::vector<Span> low;     // graphic i's record
    std::vector<Span> medium;  // graphic i's medium block, its two length bytes included
    std::vector<Span> high;
};
Layout layout(const Library& lib);

// The bitmap of `g` at resolution `letter` (L, M or H).
const Bytes& bitmap(const Graphic& g, char letter);

// The old data file of `lib`: its low-resolution records back to back.
Bytes old_data(const Library& lib);

// `count` graphics named G0, G1, ... with the contents of make_graphic.
std::vector<Graphic> numbered_graphics(unsigned count);

void write_file(const std::string& path, const Bytes& bytes);
Bytes read_file(const std::string& path);

// Writes base + ".png" and base + ".pnm".
void write_library(const std::string& base, const Library& lib);

}  // namespace fixture
