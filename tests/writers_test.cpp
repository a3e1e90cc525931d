// The PNG, SVG and PBM writers on bitmaps built in code, read back by
// independent programs (pngtopnm, rsvg-convert) pixel by pixel.
#include "images.h"
#include "pbm.h"
#include "png.h"
#include "svg.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using fixture::Bytes;

struct Res {
    const char* name;
    unsigned width, height;
};
const Res low{"low", 88, 52}, medium{"medium", 176, 104}, high{"high", 352, 208};

card::Bitmap bitmap_of(const Bytes& b, const Res& r)
{
    return {b.data(), r.width, r.height, r.width / 8};
}

Bytes make_png(const card::Bitmap& bm, card::Block block, bool transparent, int level = 6,
               std::uint32_t print_width_um = card::default_print_width_um)
{
    card::PngLayout layout = card::png_layout(bm, block, print_width_um);
    Bytes rows(layout.rows_size);
    card::png_filtered_rows(bm, block, layout, rows.data());
    uLongf bound = compressBound(static_cast<uLong>(rows.size()));
    std::size_t prefix = card::png_prefix_size(transparent);
    Bytes file(prefix + bound + card::png_suffix_size);
    if (compress2(file.data() + prefix, &bound, rows.data(), static_cast<uLong>(rows.size()), level) != Z_OK)
        ADD_FAILURE() << "zlib failed";
    file.resize(card::png_finish(layout, transparent, file.data(), bound));
    return file;
}

// The same picture through png_encode: the zlib stream of the writer of
// repeated rows.
Bytes encode_png(const card::Bitmap& bm, card::Block block, bool transparent)
{
    static auto work = [] {
        auto w = std::make_unique<card::DeflateWork>();
        w->ready = false;
        return w;
    }();
    card::PngLayout layout = card::png_layout(bm, block);
    Bytes rows(layout.rows_size);
    Bytes file(card::png_max_size(bm, block, transparent));
    file.resize(card::png_encode(bm, block, transparent, rows.data(), *work, file.data()));
    return file;
}

struct TempFile {
    std::string path;
    explicit TempFile(const char* suffix)
    {
        char name[] = "/tmp/card_writer_XXXXXX";
        int fd = ::mkstemp(name);
        ::close(fd);
        ::unlink(name);
        path = std::string(name) + suffix;
    }
    ~TempFile() { ::unlink(path.c_str()); }
};

struct Shape {
    const char* name;
    card::Block block;
};

const Shape shapes[] = {
    {"true", card::true_shape_block(1)},
    {"square", card::square_block(1)},
    {"true x2", card::true_shape_block(2)},
    {"square x3", card::square_block(3)},
};

std::uint32_t be32(const Bytes& b, std::size_t at)
{
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

struct Chunk {
    std::string type;
    Bytes data;
    bool crc_ok;
};

std::vector<Chunk> chunks_of(const Bytes& png)
{
    std::vector<Chunk> out;
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        std::uint32_t len = be32(png, at);
        if (at + 12 + len > png.size())
            break;
        Chunk c;
        c.type.assign(png.begin() + static_cast<long>(at) + 4, png.begin() + static_cast<long>(at) + 8);
        c.data.assign(png.begin() + static_cast<long>(at) + 8, png.begin() + static_cast<long>(at + 8 + len));
        c.crc_ok = crc32(0, png.data() + at + 4, 4 + len) == be32(png, at + 8 + len);
        out.push_back(c);
        at += 12 + len;
    }
    return out;
}

TEST(PngWriter, EveryResolutionAndShapeReadsBackPixelForPixel)
{
    NEED_TOOLS("pngtopnm");
    unsigned seed = 1;
    for (const Res& r : {low, medium, high})
        for (const Shape& s : shapes)
            for (bool transparent : {false, true}) {
                SCOPED_TRACE(std::string(r.name) + " " + s.name + (transparent ? " transparent" : ""));
                Bytes bits = fixture::mixed_bitmap(r.width / 8 * r.height, seed++);
                Bytes png = make_png(bitmap_of(bits, r), s.block, transparent);
                TempFile f(".png");
                fixture::write_file(f.path, png);
                images::Grid want = images::expected_grid(bits, r.width, r.height, s.block.across, s.block.down);
                EXPECT_EQ(images::grid_difference(want, images::png_grid(f.path)), "");
            }
}

TEST(PngWriter, ChunksCarryThePrintedSizeAndWhiteAsTransparent)
{
    Bytes bits(11 * 52, 0x0F);
    // Printed w wide, a graphic of 88 x 52 pixels is w x 52 x 88 / (88 x 61)
    // tall: 50 mm gives 42.623 mm.
    struct Case {
        card::Block block;
        bool transparent;
        std::uint32_t print_width_um;
        std::uint32_t width, height, ppm_across, ppm_down;  // pixels over the printed width and height
        std::vector<std::string> types;
    } cases[] = {
        {card::true_shape_block(1), false, 50000, 176, 156, 3520, 3660, {"IHDR", "pHYs", "IDAT", "IEND"}},
        {card::square_block(1), true, 50000, 88, 52, 1760, 1220, {"IHDR", "pHYs", "tRNS", "IDAT", "IEND"}},
        // 2 in: 704 / 0.0508 m, and 624 over 43.307 mm
        {card::true_shape_block(4), false, 50800, 704, 624, 13858, 14409, {"IHDR", "pHYs", "IDAT", "IEND"}},
        {card::square_block(3), false, 1000, 264, 156, 264000, 183000, {"IHDR", "pHYs", "IDAT", "IEND"}},
    };
    EXPECT_EQ(card::default_print_width_um, 50000u);
    for (const Case& c : cases) {
        card::Bitmap bm = bitmap_of(bits, low);
        Bytes png = c.print_width_um == card::default_print_width_um ? make_png(bm, c.block, c.transparent)
                                                                     : make_png(bm, c.block, c.transparent, 6, c.print_width_um);
        ASSERT_EQ(Bytes(png.begin(), png.begin() + 8), (Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}));
        auto chunks = chunks_of(png);
        std::vector<std::string> types;
        for (const auto& ch : chunks) {
            types.push_back(ch.type);
            EXPECT_TRUE(ch.crc_ok) << ch.type;
        }
        EXPECT_EQ(types, c.types);
        ASSERT_GE(chunks.size(), 4u);
        EXPECT_EQ(chunks[0].data, (Bytes{0, 0, static_cast<std::uint8_t>(c.width >> 8), static_cast<std::uint8_t>(c.width), 0, 0,
                                         static_cast<std::uint8_t>(c.height >> 8), static_cast<std::uint8_t>(c.height), 1, 0, 0, 0, 0}));
        ASSERT_EQ(chunks[1].data.size(), 9u);
        EXPECT_EQ(be32(chunks[1].data, 0), c.ppm_across);
        EXPECT_EQ(be32(chunks[1].data, 4), c.ppm_down);
        EXPECT_EQ(chunks[1].data[8], 1);
        if (c.transparent) {
            EXPECT_EQ(chunks[2].data, (Bytes{0, 1}));
        }
        EXPECT_TRUE(chunks.back().data.empty());
        // Printed, the graphic is as wide as asked, in its true shape.
        double w = 1e6 * c.width / c.ppm_across, h = 1e6 * c.height / c.ppm_down;
        EXPECT_NEAR(w, c.print_width_um, c.print_width_um * 1e-4);
        EXPECT_NEAR(h / w, (52.0 * 88) / (88.0 * 61), 1e-4);
    }
    double ratio = (2.0 / 3.0) / (61.0 / 88.0);
    EXPECT_NEAR(ratio, 1.0, 0.05);
}

// The PNGs are no larger than what netpbm's pnmtopng makes of the same
// picture.
TEST(PngWriter, NoLargerThanPnmtopng)
{
    NEED_TOOLS("pnmtopng");
    std::string pnmtopng = images::find_tool("pnmtopng");
    unsigned seed = 100;
    for (const Res& r : {low, medium, high})
        for (const Shape& s : shapes) {
            for (int content = 0; content < 3; ++content) {
                SCOPED_TRACE(std::string(r.name) + " " + s.name + " content " + std::to_string(content));
                Bytes bits = content == 0   ? fixture::mixed_bitmap(r.width / 8 * r.height, seed++)
                             : content == 1 ? Bytes(r.width / 8 * r.height, 0)
                                            : fixture::mixed_bitmap(r.width / 8 * r.height, seed++);
                if (content == 2)  // a drawing: mostly blank with lines
                    for (std::size_t i = 0; i < bits.size(); ++i)
                        if (i % 7 != 0)
                            bits[i] = 0;
                card::Bitmap bm = bitmap_of(bits, r);
                Bytes pbm(card::pbm_size(bm, s.block));
                card::write_pbm(bm, s.block, pbm.data());
                // pnmtopng with the same chunks: pHYs, and tRNS for white.
                card::PngLayout layout = card::png_layout(bm, s.block);
                std::string size = std::to_string(layout.ppm_across) + " " + std::to_string(layout.ppm_down) + " 1";
                for (bool transparent : {false, true}) {
                    std::vector<std::string> argv{pnmtopng, "-size", size};
                    if (transparent) {
                        argv.push_back("-transparent");
                        argv.push_back("=white");
                    }
                    Bytes theirs;
                    ASSERT_EQ(images::run_tool(argv, theirs, pbm), 0);
                    Bytes ours = make_png(bm, s.block, transparent);
                    EXPECT_LE(ours.size(), theirs.size());
                    // png_encode, which cardtools and the page use for
                    // repeated rows: no larger, but on the drawing of one
                    // byte in seven (marks that repeat every seven bytes,
                    // far back, which zlib's deeper search of every byte
                    // finds) in units of three bytes, up to 4 % larger (a
                    // known gap).
                    if (s.block.down > 1) {
                        Bytes encoded = encode_png(bm, s.block, transparent);
                        if (content == 2 && s.block.across == 3) {
                            EXPECT_LE(encoded.size(), theirs.size() * 104 / 100) << "png_encode";
                        } else {
                            EXPECT_LE(encoded.size(), theirs.size()) << "png_encode";
                        }
                    }
                }
            }
        }
}

// Bitmaps for the writer of repeated rows, each a kind of picture whose
// rows make it choose differently: nothing but runs one byte back and one
// row back, no match at all, matches that end at every length and offset
// and run into the rows' other copies.
struct Picture {
    const char* name;
    Bytes (*make)(const Res& r);
};

Bytes filled(const Res& r, std::uint8_t b) { return Bytes(r.width / 8 * r.height, b); }

Bytes noise(const Res& r)
{
    std::mt19937 rng(r.width);
    Bytes b(r.width / 8 * r.height);
    for (auto& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// Mostly blank, lines and marks here and there, and rows the same as the
// row above.
Bytes line_art(const Res& r)
{
    Bytes b(r.width / 8 * r.height, 0);
    const unsigned bpr = r.width / 8;
    for (unsigned y = 0; y < r.height; ++y) {
        if (y % 17 == 3)
            std::memset(&b[y * bpr + 2], 0xFF, bpr - 4);
        b[y * bpr + (y * 5) % bpr] |= static_cast<std::uint8_t>(0x80u >> (y % 8));
        b[y * bpr + bpr / 2] = 0x18;
    }
    return b;
}

// Row y holds a black run of y + 1 pixels (wrapping past the width), from
// a pixel that moves along by 13 each row: every width of run from one
// pixel to more than a row, at every phase of a byte.
Bytes runs(const Res& r)
{
    Bytes b(r.width / 8 * r.height, 0);
    const unsigned bpr = r.width / 8;
    for (unsigned y = 0; y < r.height; ++y)
        for (unsigned k = 0; k <= y && k < r.width; ++k) {
            unsigned x = (y * 13 + k) % r.width;
            b[y * bpr + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
    return b;
}

// Byte runs of every length from 1 to a whole row and more, of values
// that widen to runs and to patterns, in groups of identical rows.
Bytes byte_runs(const Res& r)
{
    Bytes b;
    const std::uint8_t values[] = {0x00, 0xFF, 0x55, 0xAA, 0x0F, 0x81};
    for (unsigned len = 1; b.size() < r.width / 8 * r.height; ++len)
        b.insert(b.end(), len, values[len % 6]);
    b.resize(r.width / 8 * r.height);
    const unsigned bpr = r.width / 8;
    for (unsigned y = 1; y < r.height; ++y)
        if (y % 9 < 4)  // rows the same as the row above
            std::memcpy(&b[y * bpr], &b[(y - 1) * bpr], bpr);
    return b;
}

// Marks one byte in seven, of mixed content: blank rows but for marks
// that repeat far apart, seven bytes along and rows apart, where the
// writer's parse of near matches gives way to its hash chains.
Bytes sevenths(const Res& r)
{
    Bytes b = fixture::mixed_bitmap(r.width / 8 * r.height, r.width + 7);
    for (std::size_t i = 0; i < b.size(); ++i)
        if (i % 7 != 0)
            b[i] = 0;
    return b;
}

const Picture pictures[] = {
    {"all white", [](const Res& r) { return filled(r, 0x00); }},
    {"all black", [](const Res& r) { return filled(r, 0xFF); }},
    {"random", noise},
    {"mixed", [](const Res& r) { return fixture::mixed_bitmap(r.width / 8 * r.height, r.height); }},
    {"line art", line_art},
    {"every width of run", runs},
    {"byte runs of every length", byte_runs},
    {"marks one byte in seven", sevenths},
};

const Shape encode_shapes[] = {
    {"true", card::true_shape_block(1)},
    {"square", card::square_block(1)},
    {"true x2", card::true_shape_block(2)},
    {"square x3", card::square_block(3)},
    {"3 x 1", card::Block{3, 1}},
    {"1 x 5", card::Block{1, 5}},
};

// Each picture's file from png_encode: its stream inflates (zlib) to
// exactly the filtered rows of the old path, every chunk but IDAT is the
// old path's, and pngtopnm reads the bitmap's pixels from it.
TEST(PngEncode, EveryPictureReadsBackAsTheOldPathsRows)
{
    const bool netpbm = images::tools_present({"pngtopnm"});
    if (!netpbm && harness::in_ci())
        FAIL() << "a tool the test needs is missing";
    for (const Res& r : {low, medium, high})
        for (const Picture& pic : pictures)
            for (const Shape& s : encode_shapes)
                for (bool transparent : {false, true}) {
                    if (transparent && r.width != high.width)
                        continue;
                    SCOPED_TRACE(std::string(r.name) + ", " + pic.name + ", " + s.name +
                                 (transparent ? ", transparent" : ""));
                    Bytes bits = pic.make(r);
                    card::Bitmap bm = bitmap_of(bits, r);
                    Bytes ours = encode_png(bm, s.block, transparent);
                    Bytes old = make_png(bm, s.block, transparent);
                    auto ours_chunks = chunks_of(ours), old_chunks = chunks_of(old);
                    ASSERT_EQ(ours_chunks.size(), old_chunks.size());
                    for (std::size_t i = 0; i < ours_chunks.size(); ++i) {
                        EXPECT_EQ(ours_chunks[i].type, old_chunks[i].type);
                        EXPECT_TRUE(ours_chunks[i].crc_ok) << ours_chunks[i].type;
                        if (ours_chunks[i].type != "IDAT") {
                            EXPECT_EQ(ours_chunks[i].data, old_chunks[i].data) << ours_chunks[i].type;
                        }
                    }
                    std::size_t idat = transparent ? 3 : 2;
                    ASSERT_EQ(ours_chunks[idat].type, "IDAT");
                    card::PngLayout layout = card::png_layout(bm, s.block);
                    Bytes want(layout.rows_size), got(layout.rows_size + 1);
                    card::png_filtered_rows(bm, s.block, layout, want.data());
                    uLongf got_size = static_cast<uLongf>(got.size());
                    const Bytes& stream = ours_chunks[idat].data;
                    ASSERT_EQ(uncompress(got.data(), &got_size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
                    got.resize(got_size);
                    EXPECT_EQ(got, want);
                    EXPECT_LE(ours.size(), card::png_max_size(bm, s.block, transparent));
                    if (netpbm && !transparent && (r.width == high.width || s.block.down > 1)) {
                        TempFile f(".png");
                        fixture::write_file(f.path, ours);
                        images::Grid grid = images::expected_grid(bits, r.width, r.height, s.block.across, s.block.down);
                        EXPECT_EQ(images::grid_difference(grid, images::png_grid(f.path)), "");
                    }
                }
}

// A picture's file is the same whatever the writer's work area did
// before: fresh, and after each other picture (the page writes one
// graphic, cardtools a whole library with one work area).
TEST(PngEncode, TheFileDependsOnThePictureAlone)
{
    std::vector<std::pair<std::string, Bytes>> files;
    for (const Res& r : {medium, high})
        for (const Picture& pic : pictures) {
            Bytes bits = pic.make(r);
            card::Bitmap bm = bitmap_of(bits, r);
            for (const Shape& s : {encode_shapes[0], encode_shapes[2], encode_shapes[3]}) {
                SCOPED_TRACE(std::string(r.name) + ", " + pic.name + ", " + s.name);
                auto fresh = std::make_unique<card::DeflateWork>();
                fresh->ready = false;
                card::PngLayout layout = card::png_layout(bm, s.block);
                Bytes rows(layout.rows_size), alone(card::png_max_size(bm, s.block, false));
                alone.resize(card::png_encode(bm, s.block, false, rows.data(), *fresh, alone.data()));
                // Through the work area every picture before this one went through.
                EXPECT_EQ(encode_png(bm, s.block, false), alone);
                // Again through the fresh one, after them.
                Bytes again(card::png_max_size(bm, s.block, false));
                again.resize(card::png_encode(bm, s.block, false, rows.data(), *fresh, again.data()));
                EXPECT_EQ(again, alone);
                files.emplace_back(std::string(r.name) + pic.name + s.name, alone);
            }
        }
    // Each again, now that the shared work area has seen them all.
    std::size_t i = 0;
    for (const Res& r : {medium, high})
        for (const Picture& pic : pictures) {
            Bytes bits = pic.make(r);
            card::Bitmap bm = bitmap_of(bits, r);
            for (const Shape& s : {encode_shapes[0], encode_shapes[2], encode_shapes[3]})
                EXPECT_EQ(encode_png(bm, s.block, false), files[i++].second) << files[i - 1].first;
        }
}

// The writer of repeated rows on rows of any bytes: row sizes from 2 (a
// one-byte run of copies) past deflate's window (rows too long to reach
// back), units of several bytes, up to 60 copies a row; the stream
// inflates to the rows, and random bytes come out as stored blocks, a few
// bytes as fixed codes. Short runs (a byte as the one before, the unit
// before or the row above, else random) mix literals and near matches at
// every position, up to the stream's last bytes.
TEST(PngEncode, RepeatedRowsInflateToTheRows)
{
    struct Case {
        const char* what;
        std::size_t row_size;
        unsigned count, repeat, step;
        int content;  // 0 random bytes, 1 few values, 2 zeros, 3 short runs
        int block_type;  // of the first block, -1 any
    } cases[] = {
        {"random, stored", 1000, 40, 1, 1, 0, 0},
        {"random repeated", 89, 208, 3, 2, 0, -1},
        {"a few bytes, fixed codes", 5, 2, 1, 1, 1, 1},
        {"zeros, dynamic codes", 353, 100, 2, 2, 2, 2},
        {"row of two bytes, two copies", 2, 50, 2, 1, 1, -1},
        {"row of two bytes, one copy", 2, 300, 1, 1, 0, -1},
        {"few values, units of 4", 177, 60, 6, 4, 1, -1},
        {"many copies", 45, 30, 60, 1, 1, -1},
        {"rows past the window", 40000, 3, 2, 1, 1, -1},
        {"one row", 12, 1, 3, 3, 1, -1},
        {"short runs, units of 2, three copies", 89, 120, 3, 2, 3, -1},
        {"short runs, one copy, ending within a word", 37, 9, 1, 2, 3, -1},
        {"short runs, bytes, two copies", 61, 40, 2, 1, 3, -1},
        {"short runs in a stream shorter than a word", 3, 2, 1, 2, 3, -1},
        {"short runs, rows past the window", 33000, 2, 1, 2, 3, -1},
    };
    auto work = std::make_unique<card::DeflateWork>();
    work->ready = false;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes rows;
        Bytes above(c.row_size, 0xFF);
        for (unsigned r = 0; r < c.count; ++r) {
            Bytes row(c.row_size);
            for (std::size_t i = 0; i < row.size(); ++i) {
                std::uint8_t& b = row[i];
                if (c.content == 3) {
                    const unsigned pick = rng() % 4;
                    b = pick == 0 ? static_cast<std::uint8_t>(rng())
                        : pick == 1 ? (i >= 1 ? row[i - 1] : 0)
                        : pick == 2 ? (i >= 2 ? row[i - 2] : 0x0F)
                                    : above[i];
                } else {
                    b = c.content == 0 ? static_cast<std::uint8_t>(rng()) : c.content == 1 ? static_cast<std::uint8_t>(rng() % 3 * 0x55) : 0;
                }
            }
            above = row;
            for (unsigned k = 0; k < c.repeat; ++k)
                rows.insert(rows.end(), row.begin(), row.end());
        }
        card::RepeatedRows in{rows.data(), c.row_size, c.count, c.repeat, c.step};
        Bytes out(card::zlib_repeated_rows_bound(in));
        out.resize(card::zlib_repeated_rows(in, *work, out.data()));
        ASSERT_LE(out.size(), card::zlib_repeated_rows_bound(in));
        Bytes back(rows.size() + 1);
        uLongf size = static_cast<uLongf>(back.size());
        ASSERT_EQ(uncompress(back.data(), &size, out.data(), static_cast<uLong>(out.size())), Z_OK);
        back.resize(size);
        EXPECT_EQ(back, rows);
        if (c.block_type >= 0) {
            EXPECT_EQ((out[2] >> 1) & 3, c.block_type);
        }
    }
}

// Hand-drawn pictures, 8 pixels wide, with the outlines they must give.
TEST(SvgWriter, OutlinesAreMergedPolygons)
{
    struct Case {
        const char* what;
        Bytes rows;  // one byte per row
        const char* path;
    } cases[] = {
        {"nothing", {0, 0}, ""},
        {"one pixel", {0x80}, "M0 0h1v1h-1z"},
        {"a bar", {0x3C}, "M2 0h4v1h-4z"},
        {"a block of two rows", {0x3C, 0x3C}, "M2 0h4v2h-4z"},
        {"a ring", {0xE0, 0xA0, 0xE0}, "M0 0h3v3h-3zM1 1v1h1v-1z"},
        {"corners touching", {0x80, 0x40}, "M0 0h1v1h-1zM1 1h1v1h-1z"},
        {"the other diagonal", {0x40, 0x80}, "M1 0h1v1h-1zM0 1h1v1h-1z"},
        {"an L", {0x80, 0xC0}, "M0 0h1v1h1v1h-2z"},
        {"a full row to the border", {0xFF}, "M0 0h8v1h-8z"},
    };
    card::SvgWork work;
    for (const Case& c : cases) {
        card::Bitmap bm{c.rows.data(), 8, static_cast<unsigned>(c.rows.size()), 1};
        std::string out(card::svg_max_path_size(bm.width, bm.height), '\0');
        out.resize(card::svg_path_data(bm, work, out.data()));
        EXPECT_EQ(out, c.path) << c.what;
    }
}

TEST(SvgWriter, TheWholeFile)
{
    Bytes rows{0x80};
    card::Bitmap bm{rows.data(), 8, 1, 1};
    card::SvgWork work;
    std::string out(card::svg_max_size(8, 1), '\0');
    // Printed 50 mm wide, 8 x 1 pixels are 50 x 88 / (8 x 61) = 9.016 mm tall.
    out.resize(card::write_svg(bm, card::default_print_width_um, false, work, out.data()));
    EXPECT_EQ(out,
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"50mm\" height=\"9.016mm\" viewBox=\"0 0 8 1\" "
              "preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n"
              "<rect width=\"8\" height=\"1\" fill=\"#fff\"/>\n"
              "<path fill=\"#000\" d=\"M0 0h1v1h-1z\"/>\n</svg>\n");
    struct Case {
        std::uint32_t print_width_um;
        const char* size;
    } cases[] = {
        {50800, "width=\"50.8mm\" height=\"9.161mm\""},     // 2 in
        {12345, "width=\"12.345mm\" height=\"2.226mm\""},
        {50050, "width=\"50.05mm\" height=\"9.025mm\""},
        {1000, "width=\"1mm\" height=\"0.18mm\""},
    };
    for (const Case& c : cases) {
        out.assign(card::svg_max_size(8, 1), '\0');
        out.resize(card::write_svg(bm, c.print_width_um, true, work, out.data()));
        EXPECT_EQ(out, std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" ") + c.size +
                           " viewBox=\"0 0 8 1\" preserveAspectRatio=\"none\" shape-rendering=\"crispEdges\">\n"
                           "<path fill=\"#000\" d=\"M0 0h1v1h-1z\"/>\n</svg>\n");
    }
}

// Drawn by rsvg-convert at the size of the true shape and at other sizes,
// the SVG shows exactly the bitmap's pixels, under both fill rules.
TEST(SvgWriter, DrawnItShowsExactlyThePixels)
{
    NEED_TOOLS("rsvg-convert", "pngtopnm");
    unsigned seed = 7;
    card::SvgWork work;
    struct Size {
        unsigned across, down;
    };
    for (const Res& r : {low, medium, high})
        for (Size sz : {Size{2, 3}, Size{1, 1}, Size{3, 2}}) {
            SCOPED_TRACE(std::string(r.name) + " drawn at " + std::to_string(sz.across) + "x" + std::to_string(sz.down));
            Bytes bits = fixture::mixed_bitmap(r.width / 8 * r.height, seed++);
            card::Bitmap bm = bitmap_of(bits, r);
            std::string svg(card::svg_max_size(r.width, r.height), '\0');
            svg.resize(card::write_svg(bm, card::default_print_width_um, sz.across == 1, work, svg.data()));
            ASSERT_EQ(svg.find("<rect width=\"1\""), std::string::npos);
            images::Grid want = images::expected_grid(bits, r.width, r.height, sz.across, sz.down);
            for (const char* rule : {"evenodd", "nonzero"}) {
                std::string drawn = svg;
                drawn.replace(drawn.find("<path "), 6, std::string("<path fill-rule=\"") + rule + "\" ");
                TempFile f(".svg");
                fixture::write_file(f.path, Bytes(drawn.begin(), drawn.end()));
                EXPECT_EQ(images::grid_difference(want, images::svg_grid(f.path, want.width, want.height)), "") << rule;
            }
        }
}

TEST(SvgWriter, TheWorstCaseFitsItsBound)
{
    Bytes checker(44 * 208);
    for (std::size_t i = 0; i < checker.size(); ++i)
        checker[i] = (i / 44) % 2 ? 0x55 : 0xAA;
    card::Bitmap bm = bitmap_of(checker, high);
    card::SvgWork work;
    std::string out(card::svg_max_size(352, 208) + 1, '\0');
    std::size_t n = card::write_svg(bm, card::default_print_width_um, false, work, out.data());
    EXPECT_LE(n, card::svg_max_size(352, 208));
    EXPECT_EQ(out[card::svg_max_size(352, 208)], '\0');
    Bytes too_wide(45 * 2);
    EXPECT_EQ(card::svg_path_data({too_wide.data(), 360, 2, 45}, work, out.data()), 0u);
}

TEST(PbmWriter, RawP4EnlargedByTheBlock)
{
    Bytes rows{0x81, 0x00};
    card::Bitmap bm{rows.data(), 8, 2, 1};
    struct Case {
        card::Block block;
        Bytes file;
    } cases[] = {
        {card::square_block(1), Bytes{'P', '4', '\n', '8', ' ', '2', '\n', 0x81, 0x00}},
        {card::true_shape_block(1),
         Bytes{'P', '4', '\n', '1', '6', ' ', '6', '\n', 0xC0, 0x03, 0xC0, 0x03, 0xC0, 0x03, 0, 0, 0, 0, 0, 0}},
        {card::Block{3, 1}, Bytes{'P', '4', '\n', '2', '4', ' ', '2', '\n', 0xE0, 0x00, 0x07, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Bytes out(card::pbm_size(bm, c.block));
        out.resize(card::write_pbm(bm, c.block, out.data()));
        EXPECT_EQ(out, c.file);
    }
}

}  // namespace
