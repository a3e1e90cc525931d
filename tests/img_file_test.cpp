// The layout of IMG files.
#include "fixture.h"
#include "img_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using fixture::Bytes;

namespace {

// Builds one file per resolution from a mixed bitmap and checks it front to back: 12 bytes common
// to the three cases, 4 that vary, then one record per row. A record is 0x80, the number of bitmap
// bytes in the row, and those bytes, so L takes 16 + 52 * (2 + 11) = 692 bytes.
TEST(ImgLayout, HeaderAndRowRecordsAtEachResolution)
{
    struct Case {
        char letter;
        // Two big-endian numbers, the width in bits and the rows: for L, 0x0058 is 88 = 11 * 8 and
        // 0x0034 is 52.
        Bytes header_tail;
        std::uint8_t row_count_byte;
        std::size_t size;
    } cases[] = {
        {'L', {0x00, 0x58, 0x00, 0x34}, 0x0B, 16 + 52 * 13},
        {'M', {0x00, 0xB0, 0x00, 0x68}, 0x16, 16 + 104 * 24},
        {'H', {0x01, 0x60, 0x00, 0xD0}, 0x2C, 16 + 208 * 46},
    };
    const Bytes fixed = {0x00, 0x01, 0x00, 0x08, 0x00, 0x01, 0x00, 0x02, 0x00, 0x3D, 0x00, 0x58};
    for (const Case& c : cases) {
        const card::Resolution& res = *card::find_resolution(c.letter);
        Bytes image = fixture::mixed_bitmap(card::max_bitmap_size, 7);
        // The extra byte keeps out[size] readable even for the largest file, and its 0xEE shows a
        // write past the end.
        Bytes out(card::max_img_file_size + 1, 0xEE);
        std::size_t size = card::build_img_file(image.data(), res, out.data());
        ASSERT_EQ(size, c.size);
        ASSERT_EQ(card::img_file_size(res), c.size);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), fixed);
        EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), c.header_tail);
        for (std::size_t row = 0; row < res.height; ++row) {
            // Records stand back to back after the 16-byte header: at M, row 3 starts at 16 + 3 *
            // 24 = 88.
            std::size_t at = 16 + row * (2u + res.bytes_per_row);
            ASSERT_EQ(out[at], 0x80);
            ASSERT_EQ(out[at + 1], c.row_count_byte);
            auto from = image.begin() + static_cast<std::ptrdiff_t>(row * res.bytes_per_row);
            ASSERT_TRUE(std::equal(from, from + res.bytes_per_row, out.begin() + static_cast<std::ptrdiff_t>(at + 2)))
                << c.letter << " row " << row;
        }
        EXPECT_EQ(out[size], 0xEE) << "nothing follows the last row";
    }
}

// The file laid out in the bitmap's own buffer is the file built beside
// it, and the bitmap comes back byte for byte: at each resolution (rows of
// 11, 22 and 44 bytes, each moved whole) and at a made-up one whose rows
// take the general path, with bitmaps whose rows differ and with uniform
// ones, whatever the buffer holds past the bitmap.
TEST(ImgLayout, InPlaceFileIsTheBuiltFileAndTheBitmapComesBack)
{
    const card::Resolution odd = {'X', "odd", 8, 40, 200, 5, 0};
    const card::Resolution* resolutions[] = {card::find_resolution('L'), card::find_resolution('M'),
                                             card::find_resolution('H'), &odd};
    struct Content {
        const char* what;
        Bytes (*make)(std::size_t size);
    } contents[] = {
        {"mixed", [](std::size_t size) { return fixture::mixed_bitmap(size, 3); }},
        {"row numbers", [](std::size_t size) {
             Bytes b(size);
             // Neighbouring bytes differ by 7 or 8, and b[44] is 308 + 1 = 309, stored as 53, so a
             // shifted byte or a swapped row shows.
             for (std::size_t i = 0; i < size; ++i)
                 b[i] = static_cast<std::uint8_t>(i * 7 + i / 44);
             return b;
         }},
        {"all black", [](std::size_t size) { return Bytes(size, 0xFF); }},
        {"all white", [](std::size_t size) { return Bytes(size, 0x00); }},
    };
    for (const card::Resolution* res : resolutions) {
        for (const Content& c : contents) {
            SCOPED_TRACE(std::string(1, res->letter) + " " + c.what);
            const std::size_t bitmap = card::bitmap_size(*res);
            // Both buffers below have the maximum size, so a resolution with a larger file must
            // stop here, before anything is written.
            ASSERT_LE(card::img_file_size(*res), card::max_img_file_size);
            Bytes image = c.make(bitmap);
            Bytes built(card::max_img_file_size, 0);
            std::size_t built_size = card::build_img_file(image.data(), *res, built.data());
            built.resize(built_size);

            // The file outgrows the bitmap by 16 bytes and 2 more per row, at L from 572 to 692,
            // so the layout spreads into this filler.
            Bytes buffer(card::max_img_file_size, 0xEE);
            std::copy(image.begin(), image.end(), buffer.begin());
            ASSERT_EQ(card::lay_out_img_file(buffer.data(), *res), built_size);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(built_size)), built);
            // Gets only the laid-out buffer and the resolution, so the bitmap has to be recovered
            // from the file itself.
            card::put_back_bitmap(buffer.data(), *res);
            EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bitmap)), image);
        }
    }
}

}  // namespace

