// The page's entry points into the core, compiled to WebAssembly with the
// unchanged core. The page asks for facts and bytes and gets them as data
// in the module's memory: numbers, NUL-terminated texts and byte arrays
// at addresses these functions return. It parses no console text and
// knows no rule of the format.
//
// Every result struct below is a row of 32-bit integers (the page reads
// it through HEAP32 at address / 4); an address field is an offset into
// the module's memory (HEAPU8), 0 for none. The field order is fixed.
//
// It is built over the core alone (card_core): the page's module has no
// file system. The module the tests run under Node adds two entry points
// on Emscripten's in-memory file system (tests/web/cardview_files.cpp).
#include "decoder.h"
#include "img_file.h"
#include "library.h"
#include "memory_library.h"
#include "namer.h"
#include "names.h"
#include "picture_library.h"
#include "png.h"
#include "svg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define CARDVIEW_EXPORT EMSCRIPTEN_KEEPALIVE
#else
#define CARDVIEW_EXPORT
#endif

namespace {

// An address in the module's memory, as the page sees it.
std::int32_t address(const void* p) { return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(p)); }

// One graphic of a conversion, as the page reads it.
struct GraphicRow {
    std::int32_t index;          // the graphic, counted from 0
    std::int32_t status;         // card::GraphicStatus, see cardview_status_text
    std::int32_t block_length;   // medium and high: the block's length
    std::int32_t used;           // stream bytes the runs took (record bytes at low)
    std::int32_t decoded;        // bitmap bytes the stream describes
    std::int32_t name;           // address of the output name; "" when none was free
    std::int32_t name_search;    // 0 found, 1 too many duplicates, 2 no room
    std::int32_t sanitised;      // address of the sanitised name
    std::int32_t record_bytes;   // bytes of its name record the names file holds (0 to 16)
    std::int32_t bitmap;         // address of the bitmap, rows top to bottom, 1 = black
    std::int32_t bitmap_size;
    std::int32_t img;            // address of the IMG file's bytes, as cardlux writes them
    std::int32_t img_size;
};

struct Graphic {
    GraphicRow row{};
    char name[card::output_name_size] = {};
    char sanitised[card::output_name_size] = {};
    std::uint8_t bitmap[card::max_bitmap_size] = {};
    std::uint8_t img[card::max_img_file_size] = {};
};

// The library's facts, as the page reads them.
struct FactsRow {
    std::int32_t header_whole;  // the data file holds all 10 header bytes
    std::int32_t valid;         // the header passes the library's header test
    std::int32_t flags;         // resolution flags (header byte 3)
    std::int32_t count;         // graphic count (header byte 8)
    std::int32_t holds_low;     // the flags' bit for each resolution is set
    std::int32_t holds_medium;
    std::int32_t holds_high;
    std::int32_t has_names;     // a names file was given
    std::int32_t data_size;
    std::int32_t names_size;
};

struct Library {
    std::uint8_t* data = nullptr;  // the page's buffers, now the library's
    std::uint8_t* names = nullptr;
    card::MemoryLibrary lib;
    card::LibraryFacts facts;
    FactsRow facts_row{};
    std::vector<std::unique_ptr<Graphic>> graphics;
};

// One row of the resolution table, as the page reads it.
struct ResolutionRow {
    std::int32_t letter;  // 'L', 'M' or 'H'
    std::int32_t word;    // address of "low", "medium" or "high"
    std::int32_t flag;    // its bit of the resolution flags
    std::int32_t width;   // pixels per row
    std::int32_t height;  // rows
    std::int32_t bytes_per_row;
    std::int32_t bitmap_size;
    std::int32_t img_size;
};

ResolutionRow resolution_rows[3];

// The extensions in the order the library's open sequence tries them:
// each in lower case, then in upper case.
char data_extensions[4][8];
char names_extensions[2][8];

void lower_then_upper(const char* ext, char (*out)[8])
{
    std::strncpy(out[0], ext, 7);
    std::strncpy(out[1], ext, 7);
    for (char* c = out[1]; *c != 0; ++c)
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 0x20);
}

}  // namespace

extern "C" {

// ---- Memory --------------------------------------------------------------

// `size` bytes of the module's memory for the page to fill; 0 when there
// is no room.
CARDVIEW_EXPORT std::uint8_t* cardview_alloc(std::int32_t size);
CARDVIEW_EXPORT void cardview_free(std::uint8_t* p);

// ---- The tables of the format ----------------------------------------------

// Row i (0 to 2: L, M, H) of the resolution table (ResolutionRow), 0 past it.
CARDVIEW_EXPORT const ResolutionRow* cardview_resolution(std::int32_t i);

// The i-th extension the open sequence tries for the data file (".png",
// ".PNG", ".pog", ".POG") or the names file (".pnm", ".PNM"); 0 past the
// last.
CARDVIEW_EXPORT const char* cardview_data_extension(std::int32_t i);
CARDVIEW_EXPORT const char* cardview_names_extension(std::int32_t i);

// The header that stands before the bytes of an old library's data file
// (".dat") of `size` bytes, written to `out` (10 bytes, from
// cardview_alloc): the same view of an old library that cardtools takes.
CARDVIEW_EXPORT void cardview_old_header(double size, std::uint8_t* out);

// The sentence the page shows beside a graphic of a status
// (card::GraphicStatus, 0 to 5): "" beside a whole one; 0 past the last.
CARDVIEW_EXPORT const char* cardview_status_text(std::int32_t status);

// ---- A library in memory -----------------------------------------------------

// Takes the data file's bytes (`data`, from cardview_alloc) and the names
// file's (`names`, from cardview_alloc, or 0 with `has_names` 0 when there
// is no names file); both become the library's, freed by cardview_close.
// Returns the library, or 0 when there is no room.
CARDVIEW_EXPORT Library* cardview_open(std::uint8_t* data, std::int32_t data_size, std::uint8_t* names,
                                       std::int32_t names_size, std::int32_t has_names);

// The library's facts (FactsRow).
CARDVIEW_EXPORT const FactsRow* cardview_facts(const Library* lib);

// Decodes every graphic of the library at `letter` ('L', 'M' or 'H', as a
// character code) and names each as the Windows cardlux would in an empty
// directory: case-blind, device names taken. Returns the number of
// graphics (the header's count, whatever its verdict), or -1 for another
// letter.
// A conversion replaces the one before.
CARDVIEW_EXPORT std::int32_t cardview_convert(Library* lib, std::int32_t letter);

// Graphic i of the last conversion (GraphicRow), 0 past the last.
CARDVIEW_EXPORT const GraphicRow* cardview_graphic(const Library* lib, std::int32_t i);

// Frees the library, its bytes and its conversion.
CARDVIEW_EXPORT void cardview_close(Library* lib);

// How many bytes from the data file's start a walk over the library may
// read at most, judged from the bytes it was opened with: when those
// hold the resolution index, the farther entry plus two blocks of the
// longest length per graphic and a last run's overrun; else the bytes up
// to the index's end, to be given first. The page reads no more of a
// large file than this.
CARDVIEW_EXPORT double cardview_read_limit(const Library* lib);

// The file names that cardtools export --zip-safe gives the library's
// graphics, without extension: cardlux's names, case-blind with device
// names taken, and cardtools' own where cardlux has none to give
// ("UNNAMED-007", "DOG-101"). Names the header's count of graphics and
// returns that count; cardview_export_name(i) is then the address of
// graphic i's name, 0 past the last.
CARDVIEW_EXPORT std::int32_t cardview_export_names(const Library* lib);
CARDVIEW_EXPORT const char* cardview_export_name(std::int32_t i);

// ---- The writers, for the page's downloads ------------------------------------
//
// A bitmap goes in at cardview_bitmap_buffer(), `width` x `height` pixels
// of `bytes_per_row` bytes, set bits black; the block gives the output
// pixels per graphic pixel (2 x 3 is the true shape, 1 x 1 square pixels),
// as in cardtools.

// Room for one bitmap of any resolution.
CARDVIEW_EXPORT std::uint8_t* cardview_bitmap_buffer();

// The whole PNG file of the bitmap, as cardtools writes it, for blocks of
// more than one row down (png_encode: the true shape): its address; its
// size at cardview_png_size(). 0 for any other block.
CARDVIEW_EXPORT const std::uint8_t* cardview_png(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row,
                                                 std::int32_t across, std::int32_t down, std::int32_t transparent);
CARDVIEW_EXPORT std::int32_t cardview_png_size();

// The PNG layout of the bitmap and its filtered rows (PngRow), for square
// pixels. The page deflates the rows into a zlib stream, puts it at
// prefix_size in a file buffer of its own and calls cardview_png_finish.
CARDVIEW_EXPORT const std::int32_t* cardview_png_rows(std::int32_t width, std::int32_t height,
                                                      std::int32_t bytes_per_row, std::int32_t across,
                                                      std::int32_t down, std::int32_t transparent);

// Writes the chunks around the zlib stream of `stream_size` bytes at
// file + prefix_size, for the layout of the last cardview_png_rows, and
// returns the file's size.
CARDVIEW_EXPORT std::int32_t cardview_png_finish(std::uint8_t* file, std::int32_t stream_size);

// The SVG file of the bitmap: its address; its size at cardview_svg_size().
CARDVIEW_EXPORT const char* cardview_svg(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row,
                                         std::int32_t across, std::int32_t down, std::int32_t transparent);
CARDVIEW_EXPORT std::int32_t cardview_svg_size();

// ---- Making a library from pictures ----------------------------------------------
//
// The same steps as cardtools pack, on memory: each picture's bytes to
// its bitmaps (picture_library.h), then the bitmaps and the name records,
// graphic by graphic, to the library's two files (library_writer.h).

// What came of a picture (PackPictureRow): its status (card::PictureStatus,
// see cardview_picture_word), for a damaged one the reader's words, its
// size in pixels, the resolution it is read at block by block with no
// scaling (0 L, 1 M, 2 H; -1 none), and the addresses of its bitmaps at
// L, M and H (those of `flags` alone are made).
// `bytes` is from cardview_alloc and stays the page's. `fit` and `dither`
// are card::Fit's and card::Dither's order (contain, cover, stretch;
// auto, none, floyd, atkinson, ordered); `threshold` 0 to 256, or -1 for
// Otsu's. The bitmaps stand until the next call.
CARDVIEW_EXPORT const std::int32_t* cardview_pack_picture(const std::uint8_t* bytes, std::int32_t size, std::int32_t flags,
                                                          std::int32_t fit, std::int32_t dither, std::int32_t threshold,
                                                          std::int32_t invert);

// The name of a picture status (0 "read", 1 "empty", 2 "unknown",
// 3 "too_large", 4 "damaged", 5 "no_memory", 6 "other_svg": an SVG not as
// export writes it, the reader's words then the offset where it differs),
// 0 past the last; and the
// reader's limits: 0 the most pixels a side, 1 the most in all.
CARDVIEW_EXPORT const char* cardview_picture_word(std::int32_t status);
CARDVIEW_EXPORT double cardview_picture_limit(std::int32_t i);

// The name of `size` bytes (UTF-8, from cardview_alloc) as a name record
// holds it: [address of the text kept, 1 when it is the name as given,
// address of the 16-byte record, the bytes it would take uncut].
CARDVIEW_EXPORT const std::int32_t* cardview_store_name(const char* name, std::int32_t size);

// A library of `count` graphics (1 to 200) at the resolutions of `flags`,
// with the header cardtools pack writes: 1, or 0 when there is no room.
// Then, for each graphic in order, its name record (16 bytes) and its
// bitmaps go into cardview_pack_slot() (the record at 0, the bitmaps at
// L, M and H after it, max_bitmap_size bytes apart) and cardview_pack_add
// writes it. cardview_pack_finish gives [data file address, its size,
// names file address, its size]; they stand until the next start.
CARDVIEW_EXPORT std::int32_t cardview_pack_start(std::int32_t count, std::int32_t flags);
CARDVIEW_EXPORT std::uint8_t* cardview_pack_slot();
CARDVIEW_EXPORT void cardview_pack_add();
CARDVIEW_EXPORT const std::int32_t* cardview_pack_finish();
CARDVIEW_EXPORT std::int32_t cardview_max_bitmap_size();

}  // extern "C"

std::uint8_t* cardview_alloc(std::int32_t size)
{
    return static_cast<std::uint8_t*>(std::malloc(size > 0 ? static_cast<std::size_t>(size) : 1));
}

void cardview_free(std::uint8_t* p) { std::free(p); }

const ResolutionRow* cardview_resolution(std::int32_t i)
{
    if (i < 0 || i >= 3)
        return nullptr;
    const card::Resolution& r = card::resolutions[i];
    resolution_rows[i] = {r.letter,
                          address(r.word),
                          r.flag,
                          r.width,
                          r.height,
                          r.bytes_per_row,
                          static_cast<std::int32_t>(card::bitmap_size(r)),
                          static_cast<std::int32_t>(card::img_file_size(r))};
    return &resolution_rows[i];
}

const char* cardview_data_extension(std::int32_t i)
{
    for (std::size_t e = 0; e < 2; ++e)
        lower_then_upper(card::data_file_extensions[e], data_extensions + 2 * e);
    return i >= 0 && i < 4 ? data_extensions[i] : nullptr;
}

const char* cardview_names_extension(std::int32_t i)
{
    lower_then_upper(card::names_file_extension, names_extensions);
    return i >= 0 && i < 2 ? names_extensions[i] : nullptr;
}

void cardview_old_header(double size, std::uint8_t* out)
{
    card::LibraryHeader h = card::old_library_header(size > 0 ? static_cast<std::uint64_t>(size) : 0);
    std::memcpy(out, h.bytes, sizeof h.bytes);
}

const char* cardview_status_text(std::int32_t status)
{
    constexpr int last = static_cast<int>(card::GraphicStatus::past_block_end);
    return status >= 0 && status <= last ? card::graphic_status_texts(static_cast<card::GraphicStatus>(status)).note
                                         : nullptr;
}

Library* cardview_open(std::uint8_t* data, std::int32_t data_size, std::uint8_t* names, std::int32_t names_size,
                       std::int32_t has_names)
{
    auto* lib = new (std::nothrow) Library;
    if (lib == nullptr)
        return nullptr;
    lib->data = data;
    lib->names = names;
    lib->lib.data = data;
    lib->lib.data_size = data_size > 0 ? static_cast<std::size_t>(data_size) : 0;
    lib->lib.names = names;
    lib->lib.names_size = names_size > 0 ? static_cast<std::size_t>(names_size) : 0;
    lib->lib.has_names = has_names != 0;
    lib->facts = card::read_library_facts(lib->lib);
    const card::LibraryFacts& f = lib->facts;
    lib->facts_row = {f.header_whole,     f.valid,
                      f.flags,            static_cast<std::int32_t>(f.count),
                      f.holds[0],         f.holds[1],
                      f.holds[2],         lib->lib.has_names,
                      data_size,          names_size};
    return lib;
}

const FactsRow* cardview_facts(const Library* lib) { return &lib->facts_row; }

std::int32_t cardview_convert(Library* lib, std::int32_t letter)
{
    const card::Resolution* res = card::find_resolution(static_cast<char>(letter));
    if (res == nullptr)
        return -1;
    lib->graphics.clear();

    char given[card::max_graphic_count][card::output_name_size];
    card::NameSet set{given, card::max_graphic_count};
    card::Namer namer = card::set_namer(set);
    card::GraphicWalk walk = card::start_graphic_walk(lib->lib, lib->facts, *res);
    card::GraphicResult result;
    auto graphic = std::make_unique<Graphic>();
    while (card::next_graphic(walk, graphic->bitmap, result)) {
        Graphic& g = *graphic;
        std::uint8_t record[card::name_record_size] = {};
        std::size_t got = card::read_graphic_name(lib->lib, result.index, record);
        card::NameSearch search = card::name_next(namer, record, got, g.name).search;
        std::memcpy(g.sanitised, namer.buffer, 9);
        if (search != card::NameSearch::found)
            g.name[0] = 0;
        std::size_t img_size = card::build_img_file(g.bitmap, *res, g.img);
        g.row = {static_cast<std::int32_t>(result.index),
                 static_cast<std::int32_t>(result.status),
                 result.block_length,
                 static_cast<std::int32_t>(result.used),
                 static_cast<std::int32_t>(result.decoded),
                 address(g.name),
                 static_cast<std::int32_t>(search),
                 address(g.sanitised),
                 static_cast<std::int32_t>(got),
                 address(g.bitmap),
                 static_cast<std::int32_t>(card::bitmap_size(*res)),
                 address(g.img),
                 static_cast<std::int32_t>(img_size)};
        lib->graphics.push_back(std::move(graphic));
        graphic = std::make_unique<Graphic>();
    }
    return static_cast<std::int32_t>(lib->graphics.size());
}


double cardview_read_limit(const Library* lib)
{
    const std::uint64_t index = card::header_size + std::uint64_t{card::low_record_size} * lib->facts.count;
    if (lib->lib.data_size < index + 8)
        return static_cast<double>(index + 8);
    std::uint64_t farthest = 0;
    for (std::uint64_t entry = index; entry < index + 8; entry += 4) {
        const std::uint8_t* b = lib->lib.data + entry;
        std::uint64_t at = std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24;
        farthest = at > farthest ? at : farthest;
    }
    return static_cast<double>(farthest + std::uint64_t{lib->facts.count} * 2 * (2 + 0xffff) +
                               card::max_stream_overrun);
}

const GraphicRow* cardview_graphic(const Library* lib, std::int32_t i)
{
    if (i < 0 || static_cast<std::size_t>(i) >= lib->graphics.size())
        return nullptr;
    return &lib->graphics[static_cast<std::size_t>(i)]->row;
}

namespace {

std::uint8_t bitmap_buffer[card::max_bitmap_size];

// The last PNG layout: [width, height, rows address, rows size,
// prefix size, suffix size, pixels per metre across, down].
struct PngState {
    card::PngLayout layout{};
    bool transparent = false;
    std::int32_t row[8] = {};
    std::uint8_t rows[(1 + (352 * 3 + 7) / 8) * 208 * 3];
    card::DeflateWork deflate;
    std::int32_t file_size = 0;
    std::uint8_t file[(1 + (352 * 3 + 7) / 8) * 208 * 3 + 4096];
};
PngState png_state;

struct SvgState {
    card::SvgWork work;
    std::int32_t size = 0;
    char out[1200000];
};
SvgState svg_state;

// The bitmap in the buffer, or false when it would not fit the writers.
bool buffer_bitmap(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row, std::int32_t across,
                   std::int32_t down, card::Bitmap& bitmap, card::Block& block)
{
    if (width <= 0 || width > 352 || height <= 0 || height > 208 || bytes_per_row * 8 != width || across < 1 ||
        across > 3 || down < 1 || down > 3)
        return false;
    bitmap = {bitmap_buffer, static_cast<unsigned>(width), static_cast<unsigned>(height),
              static_cast<unsigned>(bytes_per_row)};
    block = {static_cast<unsigned>(across), static_cast<unsigned>(down)};
    return true;
}

// The names of the last cardview_export_names.
char export_names[card::max_graphic_count][32];
unsigned export_count = 0;

}  // namespace

std::int32_t cardview_export_names(const Library* lib)
{
    auto namer = std::make_unique<card::GraphicNamer>(lib->lib, card::NameRule::case_blind_devices);
    export_count = 0;
    for (unsigned i = 0; i < lib->facts.count && i < card::max_graphic_count; ++i) {
        card::GraphicName name = card::graphic_name(*namer, i);
        std::snprintf(export_names[i], sizeof export_names[i], "%s", name.file);
        export_count = i + 1;
    }
    return static_cast<std::int32_t>(export_count);
}

const char* cardview_export_name(std::int32_t i)
{
    return i >= 0 && static_cast<unsigned>(i) < export_count ? export_names[i] : nullptr;
}

std::uint8_t* cardview_bitmap_buffer() { return bitmap_buffer; }

const std::int32_t* cardview_png_rows(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row,
                                      std::int32_t across, std::int32_t down, std::int32_t transparent)
{
    card::Bitmap bitmap;
    card::Block block;
    if (!buffer_bitmap(width, height, bytes_per_row, across, down, bitmap, block))
        return nullptr;
    PngState& s = png_state;
    s.layout = card::png_layout(bitmap, block);
    s.transparent = transparent != 0;
    card::png_filtered_rows(bitmap, block, s.layout, s.rows);
    s.row[0] = static_cast<std::int32_t>(s.layout.width);
    s.row[1] = static_cast<std::int32_t>(s.layout.height);
    s.row[2] = address(s.rows);
    s.row[3] = static_cast<std::int32_t>(s.layout.rows_size);
    s.row[4] = static_cast<std::int32_t>(card::png_prefix_size(s.transparent));
    s.row[5] = static_cast<std::int32_t>(card::png_suffix_size);
    s.row[6] = static_cast<std::int32_t>(s.layout.ppm_across);
    s.row[7] = static_cast<std::int32_t>(s.layout.ppm_down);
    return s.row;
}

std::int32_t cardview_png_finish(std::uint8_t* file, std::int32_t stream_size)
{
    return static_cast<std::int32_t>(
        card::png_finish(png_state.layout, png_state.transparent, file, static_cast<std::size_t>(stream_size)));
}

const std::uint8_t* cardview_png(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row,
                                 std::int32_t across, std::int32_t down, std::int32_t transparent)
{
    card::Bitmap bitmap;
    card::Block block;
    PngState& s = png_state;
    s.file_size = 0;
    if (!buffer_bitmap(width, height, bytes_per_row, across, down, bitmap, block) || block.down < 2 ||
        card::png_max_size(bitmap, block, transparent != 0) > sizeof s.file)
        return nullptr;
    s.file_size = static_cast<std::int32_t>(
        card::png_encode(bitmap, block, transparent != 0, s.rows, s.deflate, s.file));
    return s.file;
}

std::int32_t cardview_png_size() { return png_state.file_size; }

const char* cardview_svg(std::int32_t width, std::int32_t height, std::int32_t bytes_per_row, std::int32_t across,
                         std::int32_t down, std::int32_t transparent)
{
    card::Bitmap bitmap;
    card::Block block;
    svg_state.size = 0;
    if (!buffer_bitmap(width, height, bytes_per_row, across, down, bitmap, block) ||
        card::svg_max_size(bitmap.width, bitmap.height) > sizeof svg_state.out)
        return nullptr;
    svg_state.size =
        static_cast<std::int32_t>(card::write_svg(bitmap, card::default_print_width_um, transparent != 0, svg_state.work, svg_state.out));
    return svg_state.out;
}

std::int32_t cardview_svg_size() { return svg_state.size; }

void cardview_close(Library* lib)
{
    if (lib == nullptr)
        return;
    std::free(lib->data);
    std::free(lib->names);
    delete lib;
}

namespace {

struct PackState {
    card::PackWork work;
    std::int32_t picture[8] = {};
    std::int32_t name[4] = {};
    char stored[card::stored_name_size + 1] = {};
    std::uint8_t record[card::name_record_size] = {};
    std::uint8_t* data = nullptr;
    std::uint8_t* names = nullptr;
    card::LibraryWriter writer;
    std::uint8_t slot[card::name_record_size + 3 * card::max_bitmap_size] = {};
    std::int32_t files[4] = {};
};
PackState pack_state;

}  // namespace

const std::int32_t* cardview_pack_picture(const std::uint8_t* bytes, std::int32_t size, std::int32_t flags,
                                          std::int32_t fit, std::int32_t dither, std::int32_t threshold,
                                          std::int32_t invert)
{
    static_assert(static_cast<int>(card::Fit::stretch) == 2 && static_cast<int>(card::Dither::ordered) == 4);
    PackState& s = pack_state;
    card::ToneOptions tone;
    tone.fit = static_cast<card::Fit>(fit >= 0 && fit <= 2 ? fit : 0);
    tone.dither = static_cast<card::Dither>(dither >= 0 && dither <= 4 ? dither : 0);
    tone.threshold = threshold >= 0 && threshold <= 256 ? threshold : -1;
    tone.invert = invert != 0;
    auto made = static_cast<std::uint8_t>(flags & 7);
    card::PictureFacts facts;
    card::PictureResult r = card::picture_bitmaps(bytes, size > 0 ? static_cast<std::size_t>(size) : 0, made, made, tone,
                                                  s.work, facts);
    s.picture[0] = static_cast<std::int32_t>(r.status);
    s.picture[1] = address(r.detail);
    if (r.status == card::PictureStatus::other_svg) {
        // Its words: the offset where it differs from export's SVG.
        static char offset[24];
        *card::svg_put_number(offset, static_cast<long>(r.at)) = '\0';
        s.picture[1] = address(offset);
    }
    s.picture[2] = static_cast<std::int32_t>(facts.width);
    s.picture[3] = static_cast<std::int32_t>(facts.height);
    s.picture[4] = facts.exact.resolution;
    for (int i = 0; i < 3; ++i)
        s.picture[5 + i] = address(s.work.bitmaps[i]);
    return s.picture;
}

const char* cardview_picture_word(std::int32_t status)
{
    constexpr const char* words[] = {"read", "empty", "unknown", "too_large", "damaged", "no_memory", "other_svg"};
    static_assert(static_cast<int>(card::PictureStatus::other_svg) == 6);
    return status >= 0 && status < 7 ? words[status] : nullptr;
}

double cardview_picture_limit(std::int32_t i)
{
    return i == 0 ? card::max_picture_side : i == 1 ? static_cast<double>(card::max_picture_pixels) : 0;
}

const std::int32_t* cardview_store_name(const char* name, std::int32_t size)
{
    PackState& s = pack_state;
    card::StoredName stored = card::store_name(name, size > 0 ? static_cast<std::size_t>(size) : 0, s.record, s.stored);
    s.name[0] = address(s.stored);
    s.name[1] = stored.same;
    s.name[2] = address(s.record);
    s.name[3] = static_cast<std::int32_t>(stored.length);
    return s.name;
}

std::int32_t cardview_pack_start(std::int32_t count, std::int32_t flags)
{
    PackState& s = pack_state;
    std::free(s.data);
    std::free(s.names);
    s.data = s.names = nullptr;
    if (count < 1 || count > static_cast<std::int32_t>(card::max_graphic_count))
        return 0;
    auto n = static_cast<unsigned>(count);
    s.data = static_cast<std::uint8_t*>(std::malloc(card::max_library_data_size(n)));
    s.names = static_cast<std::uint8_t*>(std::malloc(std::size_t{card::name_record_size} * n));
    if (s.data == nullptr || s.names == nullptr)
        return 0;
    card::start_library(s.writer, card::LibraryHeader{}, static_cast<std::uint8_t>(flags & 7), n, s.data, s.names,
                        s.work.stream);
    return 1;
}

std::uint8_t* cardview_pack_slot() { return pack_state.slot; }

void cardview_pack_add()
{
    PackState& s = pack_state;
    if (s.data == nullptr || s.writer.added >= s.writer.count)
        return;
    const std::uint8_t* at = s.slot + card::name_record_size;
    const std::uint8_t* bitmaps[3] = {at, at + card::max_bitmap_size, at + 2 * card::max_bitmap_size};
    card::add_graphic(s.writer, s.slot, bitmaps);
}

const std::int32_t* cardview_pack_finish()
{
    PackState& s = pack_state;
    bool whole = s.data != nullptr && s.writer.added == s.writer.count;
    s.files[0] = whole ? address(s.data) : 0;
    s.files[1] = whole ? static_cast<std::int32_t>(card::library_data_size(s.writer)) : 0;
    s.files[2] = whole ? address(s.names) : 0;
    s.files[3] = whole ? static_cast<std::int32_t>(std::size_t{card::name_record_size} * s.writer.count) : 0;
    return s.files;
}

std::int32_t cardview_max_bitmap_size() { return static_cast<std::int32_t>(card::max_bitmap_size); }
