// The layout of IMG files.
#include "fixture.h"
#include "img_file.h"

#include <gtest/gtest.h>

using fixture::Bytes;

namespace {

TEST(ImgLayout, HeaderAndRowRecordsAtEachResolution)
{
    struct Case {
        char letter;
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
        Bytes out(card::max_img_file_size + 1, 0xEE);
        std::size_t size = card::build_img_file(image.data(), res, out.data());
        ASSERT_EQ(size, c.size);
        ASSERT_EQ(card::img_file_size(res), c.size);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 12), fixed);
        EXPECT_EQ(Bytes(out.begin() + 12, out.begin() + 16), c.header_tail);
        for (std::size_t row = 0; row < res.height; ++row) {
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

}  // namespace

